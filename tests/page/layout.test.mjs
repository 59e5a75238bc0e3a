// The page's document: head order, controls and their initial state, the
// page's own styles over Spectre's, start-up and the base-URL lookup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pageSuite, StubService, loadResult, boxes, visible,
} from './harness.mjs';

const suite = pageSuite();
const { withPage } = suite;

const BASE_ORDER = [
  '/spectre.min.css', '/spectre-exp.min.css', '/spectre-icons.min.css',
  '/util/ConfirmBox.css', '/util/MsgBox.css', '/util/progress_dialog.css', 'style',
  'script.js defer', '/util/ConfirmBox.js', '/util/MsgBox.js', '/util/progress_dialog.js',
];

test('head loads the sheets, then the own rules, then the scripts, in order', async () => {
  await withPage(new StubService(), async (page) => {
    const head = await page.evaluate(() => ({
      lang: document.documentElement.getAttribute('lang'),
      charset: document.characterSet,
      title: document.title,
      metas: [...document.querySelectorAll('meta[http-equiv]')].map((m) => [m.httpEquiv, m.content]),
      viewport: document.querySelector('meta[name=viewport]').content,
      order: [...document.head.querySelectorAll('link, style, script')].map((el) =>
        el.tagName === 'STYLE' ? 'style' : `${el.getAttribute('href') || el.getAttribute('src')}${el.defer ? ' defer' : ''}`),
      sheetsLoaded: [...document.styleSheets].filter((s) => s.cssRules.length > 0).length,
    }));
    // The page's own modules (review, long checks, speller choice, dialog keys)
    // may come beside these: sheets before the inline rules, scripts after
    // script.js and deferred like it, or plain widget helpers before the widgets.
    const all = head.order;
    head.order = all.filter((entry) => BASE_ORDER.includes(entry));
    const inline = all.indexOf('style');
    const pageScript = all.indexOf('script.js defer');
    head.extra = all.filter((entry, at) => {
      if (BASE_ORDER.includes(entry)) return false;
      if (entry.endsWith('.css')) return at > inline;
      if (entry.endsWith('.js defer')) return at < pageScript;
      return !/^\/util\/[a-z_]+\.js$/.test(entry) || at < pageScript;
    });
    assert.ok(head.sheetsLoaded >= 7, String(head.sheetsLoaded));
    assert.deepEqual(head.extra, []);
    delete head.extra;
    assert.deepEqual(head, {
      lang: 'kr',
      charset: 'UTF-8',
      title: 'Zarvo',
      metas: [['Pragma', 'no-cache'], ['Cache-Control', 'no-cache'], ['Expires', '-1']],
      viewport: 'width=device-width, initial-scale=1',
      order: BASE_ORDER,
      sheetsLoaded: head.sheetsLoaded,
    });

  });
});

test('controls, texts and initial state', async () => {
  await withPage(new StubService(), async (page) => {
    const state = await page.evaluate(() => {
      const text = (sel) => [...document.querySelectorAll(sel)].map((el) => el.innerText.trim());
      return {
        commands: [...document.querySelectorAll('.btn-group.btn-group-block > button')].map((b) => [b.id, b.className, b.textContent]),
        bulk: text('table.table:nth-of-type(2) button'),
        placeholders: [...document.querySelectorAll('#replace-match, #replace-msg')].map((el) => el.placeholder),
        accept: document.getElementById('upload-xml-file').accept,
        radios: [...document.querySelectorAll('input[name=work-type]')].map((r) => [r.value, r.checked, r.disabled]),
        labels: text('label.form-radio'),
        notices: [...document.querySelectorAll('.toast')].map((el) => [el.id, el.className, getComputedStyle(el).display]),
        legend: [...document.querySelectorAll('#inner-div span[class$=_text]')].map((el) => [el.className, el.textContent, el.nextSibling.textContent.trim()]),
        subs: document.getElementById('subs-div').childNodes.length,
        link: [document.getElementById('tmp-link').getAttribute('href'), document.getElementById('tmp-link').download],
        hiddenChooser: getComputedStyle(document.getElementById('load-work-file').parentElement).display,
        footer: [...document.querySelectorAll('#main-div > p')].map((p) => p.textContent),
      };
    });
    assert.deepEqual(state, {
      commands: [
        ['btn-new-work', 'btn', '새 작업'], ['btn-save-work', 'btn', '작업 저장하기'],
        ['btn-load-work', 'btn', '작업 불러오기'], ['btn-save-res', 'btn', 'XML저장하기'],
        ['btn-open-work-path', 'btn', '작업폴더열기'], ['btn-open-homepage', 'btn', '홈페이지'],
        ['', 'btn btn-success', '네이버'], ['btn-shutdown', 'btn', '종료'],
      ],
      bulk: ['원문으로 전체수정', '교정문으로 전체수정', '폭+', '폭-', '높이+', '높이-'],
      placeholders: ['찾을 문자열', '바꿀 문자열'],
      accept: '.xml,.fcpxml,.smi,.sami,.srt',
      radios: [['app', true, false], ['fcp', false, false], ['smi', false, false], ['srt', false, false]],
      labels: ['프리미어 XML', '파이널컷 XML', 'SMI 자막', 'SRT 자막'],
      notices: [
        ['on-progress-msg', 'toast toast-warning', 'none'], ['save-file-div', 'toast toast-success', 'none'],
        ['upluad-pre-process', 'toast toast-warning', 'none'], ['savedata-pre-process', 'toast toast-warning', 'none'],
      ],
      legend: [['red_text', '■', '맞춤법'], ['violet_text', '■', '표준어의심'], ['green_text', '■', '띄어쓰기'], ['blue_text', '■', '통계적교정']],
      subs: 0,
      link: ['#', 'Zarvo_작업저장.json'],
      hiddenChooser: 'none',
      footer: ['Powered by 네이버 맞춤법 검사기 / 제작자 : Tolvane', ''],
    });
  });
});

test('the column and the caption area take the width of the window (at most 1200px) and stay centred', async () => {
  await withPage(new StubService(), async (page) => {
    const geo = await page.evaluate(() => {
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      const col = r('inner-div');
      const subs = r('subs-div');
      return { col: col.width, subs: subs.width, colCentre: col.left + col.width / 2, subsCentre: subs.left + subs.width / 2,
        bodyCentre: document.body.clientWidth / 2, titleColour: getComputedStyle(document.getElementById('title-ver')).fontSize,
        window: document.documentElement.clientWidth };
    });
    assert.equal(geo.col, Math.min(1200, geo.window - 24));
    assert.equal(geo.subs, geo.col);
    assert.equal(geo.colCentre, geo.bodyCentre);
    assert.equal(geo.subsCentre, geo.bodyCentre);
    assert.equal(geo.titleColour, '18px');
  });
});

test('the work types are one group of radio buttons; the type sets the label, the filter takes every type', async () => {
  await withPage(new StubService(), async (page) => {
    const ALL = '.xml,.fcpxml,.smi,.sami,.srt';
    const cases = [
      ['fcp', ALL, 'FCPXML저장하기'],
      ['smi', ALL, 'SMI저장하기'],
      ['srt', ALL, 'SRT저장하기'],
      ['app', ALL, 'XML저장하기'],
    ];
    for (const [type, accept, label] of cases) {
      await page.click(`label:has(input[value=${type}])`);
      const s = await page.evaluate(() => ({
        checked: [...document.querySelectorAll('input[name=work-type]:checked')].map((r) => r.value),
        accept: document.getElementById('upload-xml-file').accept,
        label: document.getElementById('btn-save-res').textContent,
      }));
      assert.deepEqual(s, { checked: [type], accept, label }, type);
    }
    // Spectre draws the icon round, as a radio button.
    const icon = await page.$eval('input[value=app] + .form-icon', (el) => getComputedStyle(el).borderRadius);
    assert.equal(icon, '50%');
  });
});

test('caption cells take the page styles over Spectre defaults and marks show in colour', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, [[
      'a <span class="result_underline">b</span>',
      '<em class="red_text">R</em><em class="violet_text">V</em><em class="green_text">G</em><em class="blue_text">B</em>',
    ]]);
    const css = await page.evaluate(() => {
      const cs = (sel, ...props) => {
        const s = getComputedStyle(document.querySelector(sel));
        return props.map((p) => s[p]);
      };
      return {
        table: cs('.sub_table', 'backgroundColor', 'paddingTop', 'marginTop', 'borderTopWidth'),
        td1: cs('.sub_td1', 'backgroundColor', 'textAlign'),
        td2: cs('.sub_td2', 'backgroundColor', 'textAlign', 'paddingLeft'),
        td3: cs('.sub_td3', 'backgroundColor', 'textAlign', 'cursor'),
        widths: ['.sub_td1', '.sub_td2', '.sub_td3'].map((s) => Math.round(document.querySelector(s).getBoundingClientRect().width)),
        input: (() => {
          const input = document.querySelector('.sub_input');
          const cell = getComputedStyle(input.parentElement);
          const room = input.parentElement.clientWidth - parseFloat(cell.paddingLeft) - parseFloat(cell.paddingRight);
          return Math.abs(input.getBoundingClientRect().width - room) < 1;
        })(),
        marks: ['red_text', 'violet_text', 'green_text', 'blue_text'].map((c) => cs('#sub-checked-0 .' + c, 'color', 'fontWeight')),
      };
    });
    assert.deepEqual(css.table, ['rgb(227, 227, 227)', '2px', '2px', '0px']);
    assert.deepEqual(css.td1, ['rgb(238, 238, 238)', 'center']);
    assert.deepEqual(css.td2, ['rgb(255, 255, 255)', 'left', '5px']);
    assert.deepEqual(css.td3, ['rgb(255, 255, 255)', 'center', 'pointer']);
    assert.ok(css.widths[1] > 5 * css.widths[0] && css.widths[0] > 2 * css.widths[2], String(css.widths));
    assert.equal(css.input, true);
    assert.deepEqual(css.marks, [
      ['rgb(255, 87, 87)', '700'], ['rgb(178, 42, 248)', '700'], ['rgb(0, 199, 60)', '700'], ['rgb(50, 171, 234)', '700'],
    ]);
  });
});

test('resizing the scroll area keeps its minimums and stays within the window', async () => {
  await withPage(new StubService(), async (page) => {
    const [w0, h0, most] = await page.$eval('#subs-div', (el) =>
      [el.getBoundingClientRect().width, el.getBoundingClientRect().height, document.documentElement.clientWidth - 24]);
    assert.ok(h0 > 450, String(h0));
    const steps = [
      ['폭-', w0 - 150, h0], ['폭-', 950, h0], ['높이-', 950, h0 - 150], ['높이-', 950, Math.max(300, h0 - 300)],
      ['높이-', 950, 300], ['높이-', 950, 300], ['높이+', 950, 450], ['폭+', 1100, 450], ['폭+', Math.min(1250, most), 450],
      ['폭+', most, 450], ['높이+', most, Math.min(600, h0)], ['높이+', most, Math.min(750, h0)], ['높이+', most, h0],
    ];
    for (const [label, w, h] of steps) {
      await page.click(`button:text-is("${label}")`);
      const size = await page.$eval('#subs-div', (el) => [el.getBoundingClientRect().width, el.getBoundingClientRect().height]);
      assert.deepEqual(size.map(Math.round), [w, h].map(Math.round), label);
    }
  });
});

test('the base URL is looked up link by link; a missing link means the page origin', async () => {
  const lookups = [
    ['window.zarvo = {App: {NativeURL: async () => "STUB"}}', 'stub'],
    ['window.zarvo = {App: {}}', 'origin'],
    ['window.zarvo = {App: {NativeURL: "STUB"}}', 'origin'],
    ['window.zarvo = {}', 'origin'],
    ['', 'origin'],
    ['window.zarvo = {App: {NativeURL: async () => { throw new Error("no") }}}', 'origin'],
  ];
  for (const [init, where] of lookups) {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    const seen = [];
    const answer = (tag) => async (route) => {
      seen.push(tag);
      await route.fulfill({ status: 200, headers: { 'access-control-allow-origin': '*' }, body: '{"ver":"0.0.0.2"}' });
    };
    await page.route('http://127.0.0.1:9/getVer', answer('stub'));
    await page.route(suite.server.url + '/getVer', answer('origin'));
    await page.addInitScript(init.replace('"STUB"', '"http://127.0.0.1:9"'));
    await page.goto(suite.server.url + '/');
    await page.waitForFunction(() => document.getElementById('title-ver').textContent === "Tolvane's Zarvo2 v0.0.0.2");
    assert.deepEqual(seen, [where], init);
    await context.close();
  }
});

test('without any version reply the title keeps its text and the Naver button still works', async () => {
  const stub = new StubService({ 'GET /getVer': 'abort' });
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(() => { window.zarvo = { App: { NativeURL: async () => 'http://127.0.0.1:9' } }; });
  await stub.attach(page);
  await context.route('https://search.naver.com/**', (route) => route.fulfill({ status: 200, body: 'naver' }));
  await page.goto(suite.server.url + '/');
  await page.waitForFunction(() => window._FetchURL !== undefined);
  await page.waitForTimeout(200);
  assert.equal(await page.textContent('#title-ver'), "Tolvane's Zarvo2");
  const [popup] = await Promise.all([context.waitForEvent('page'), page.click('button:text-is("네이버")')]);
  assert.equal(popup.url(), 'https://search.naver.com/search.naver?query=%EB%A7%9E%EC%B6%A4%EB%B2%95+%EA%B2%80%EC%82%AC%EA%B8%B0');
  assert.equal((await boxes(page)).length, 0);
  assert.equal(await visible(page, 'on-progress-msg'), false);
  await context.close();
});
