// The page in the window: the caption area takes the height the window
// leaves it and follows the window, notices never push it out of view, and
// the size buttons stay within the window. The page's language: boxes answer
// in Korean, the texts read right, the work types are radio buttons. Saving
// through the shell's save dialog names the full path and opens its folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, StubService, loadResult, boxes, waitForBox, answerTop } from './harness.mjs';

const suite = pageSuite();
const rows = (n) => Array.from({ length: n }, (_, i) => ['자막 ' + i + ' 입니다', '자막 ' + i + ' <span class="red_text">입니다</span>']);

// The caption area's box and how many caption blocks lie wholly inside it.
const area = (page) => page.evaluate(() => {
  const div = document.getElementById('subs-div');
  const r = div.getBoundingClientRect();
  const whole = [...div.querySelectorAll('.sub_table')].filter((t) => {
    const b = t.getBoundingClientRect();
    return b.height > 0 && b.top >= r.top - 1 && b.bottom <= r.bottom + 1;
  }).length;
  return { top: r.top, bottom: r.bottom, height: r.height, width: r.width, whole, window: innerHeight };
});

// A new window size, once the page has had its resize event (which comes with
// the next frame, after setViewportSize returns).
async function resize(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function press(page, label) {
  await page.locator('button', { hasText: label }).first().focus();
  await page.keyboard.press('Enter');
}

test('the caption area fills the window, follows it, and notices never push it out', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    await loadResult(page, stub, rows(40));
    let a = await area(page);
    assert.ok(a.whole >= 8, `at least 8 whole caption blocks at 1300 x 920 (got ${a.whole})`);
    assert.ok(a.bottom <= a.window && a.window - a.bottom < 40, `the area reaches down to the footer (${JSON.stringify(a)})`);

    await resize(page, 1024, 700);
    a = await area(page);
    assert.ok(a.bottom <= 700 && a.height > 300, `it shrinks with the window (${JSON.stringify(a)})`);
    assert.ok(a.width <= 1024, 'and is no wider than it');
    assert.ok(a.whole >= 4, `${a.whole} blocks at 1024 x 700`);
    await resize(page, 1300, 920);
    assert.ok((await area(page)).whole >= 8, 'and grows back');

    // Every notice at once, the saved one with a long path.
    await page.evaluate(() => {
      for (const id of ['on-progress-msg', 'save-file-div', 'upluad-pre-process', 'savedata-pre-process']) {
        document.getElementById(id).style.display = 'block';
      }
      document.getElementById('save-file-div').textContent = '/home/user/' + 'very long folder/'.repeat(30) + 'ep03_checked.srt 파일로 저장되었습니다.';
    });
    a = await area(page);
    assert.ok(a.bottom <= a.window && a.height >= 200, `the notices take room, the list stays in view (${JSON.stringify(a)})`);
  }, { viewport: { width: 1300, height: 920 } });
});

test('"높이-" and "높이+" stay within the window; "폭+" too', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    await loadResult(page, stub, rows(40));
    const full = await area(page);
    await press(page, '높이+');
    assert.equal((await area(page)).bottom, full.bottom, '높이+ on a full area does nothing');
    await press(page, '높이-');
    assert.equal(Math.round((await area(page)).height), Math.round(full.height - 150));
    for (let i = 0; i < 6; i++) await press(page, '높이-');
    assert.equal(Math.round((await area(page)).height), 300, 'never below 300');
    for (let i = 0; i < 8; i++) await press(page, '높이+');
    const back = await area(page);
    assert.equal(Math.round(back.height), Math.round(full.height), 'back to the full height, not past it');
    assert.ok(back.bottom <= back.window);
    for (let i = 0; i < 4; i++) await press(page, '폭+');
    const wide = await area(page);
    assert.ok(wide.width <= 1300 - 24, `폭+ stops at the window's width (${wide.width})`);
    await resize(page, 1024, 700);
    const small = await area(page);
    assert.ok(small.width <= 1024 && small.bottom <= 700, `a narrowed window takes the area in (${JSON.stringify(small)})`);
  }, { viewport: { width: 1300, height: 920 } });
});

test('boxes answer in Korean; texts and work types read right', async () => {
  const stub = new StubService({ 'GET /shutdown': { body: '' } });
  await suite.withPage(stub, async (page) => {
    assert.equal(await page.title(), 'Zarvo');
    await page.click('#btn-shutdown');
    const [box] = await waitForBox(page, 'Zarvo를 종료하시겠습니까?');
    assert.deepEqual(box, { kind: 'confirm', title: '알림', text: 'Zarvo를 종료하시겠습니까?' });
    assert.deepEqual(await page.$$eval('.confirmbox-button', (bs) => bs.map((b) => b.textContent)), ['예', '아니요']);
    await page.keyboard.press('Escape');
    assert.equal(stub.of('/shutdown').length, 0, 'Escape is "아니요"');
    await page.click('#btn-save-res');
    await waitForBox(page, '저장할 데이터가 없습니다');
    assert.deepEqual(await page.$$eval('.msgbox-button', (bs) => bs.map((b) => b.textContent)), ['확인']);
    await page.keyboard.press('Enter');
    assert.equal((await boxes(page)).length, 0);

    // The work types: one radio group drawn as radio buttons.
    const types = await page.$$eval('input[name="work-type"]', (rs) => rs.map((r) => ({
      type: r.type, label: r.closest('label').className, icon: getComputedStyle(r.nextElementSibling).borderRadius,
      text: r.closest('label').textContent.trim().replace(/\s+/g, ' '),
    })));
    assert.deepEqual(types.map((t) => t.text), ['프리미어 XML', '파이널컷 XML', 'SMI 자막', 'SRT 자막']);
    for (const t of types) {
      assert.equal(t.type, 'radio');
      assert.equal(t.label, 'form-radio');
      assert.equal(t.icon, '50%', 'drawn round');
    }
  });
});

// The shell's save dialog, as the bound methods answer: the path the user
// chose, or nothing when the dialog was cancelled.
const SHELL = `
  window.shellCalls = [];
  window.nextAnswer = { saved: true, path: '/media/show/ep03_checked.srt' };
  for (const name of ['SaveCopyAs', 'SaveTextAs', 'OpenSavedFolder']) {
    window.zarvo.App[name] = async (...args) => {
      window.shellCalls.push([name, ...args]);
      return name === 'OpenSavedFolder' ? '' : JSON.stringify(window.nextAnswer);
    };
  }`;

test('Ctrl+S saves through the shell: the notice names the full path and opens its folder', async () => {
  const stub = new StubService({
    'POST /saveData': { body: '{"filename":"ep03_checked.srt","result":"OK"}' },
    'POST /saveEdits': { body: '{"result":"OK"}' },
  });
  await suite.withPage(stub, async (page) => {
    await page.setInputFiles('#upload-xml-file', { name: 'ep03.srt', mimeType: 'text/plain', buffer: Buffer.from('1\n00:00:01,000 --> 00:00:02,000\n가\n') });
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    await loadResult(page, stub, rows(3));
    await page.focus('#sub-edit-0');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.getElementById('save-file-div').style.display !== 'none');
    assert.deepEqual(await page.evaluate(() => window.shellCalls), [['SaveCopyAs', 'ep03_checked.srt', 'ep03.srt']]);
    assert.equal(await page.textContent('#save-file-div .save-path'), '/media/show/ep03_checked.srt 파일로 저장되었습니다.');
    await page.click('#save-file-div button:has-text("폴더 열기")');
    await page.waitForFunction(() => window.shellCalls.length === 2);
    assert.deepEqual((await page.evaluate(() => window.shellCalls))[1], ['OpenSavedFolder', '/media/show/ep03_checked.srt']);

    // Cancelled: no notice of a save that did not happen.
    await page.evaluate(() => {
      window.nextAnswer = { saved: false };
      document.getElementById('save-file-div').style.display = 'none';
    });
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.shellCalls.length === 3);
    await page.waitForTimeout(200);
    assert.equal(await page.$eval('#save-file-div', (el) => el.style.display), 'none');
    assert.equal(await page.$eval('#savedata-pre-process', (el) => el.style.display), 'none');

    // Ctrl+Shift+S: the work's texts through the same dialog.
    await page.evaluate(() => (window.nextAnswer = { saved: true, path: '/media/show/ep03_(작업저장).json' }));
    await page.keyboard.press('Control+Shift+S');
    await page.waitForFunction(() => window.shellCalls.length === 4);
    const [name, text, proposed, original] = (await page.evaluate(() => window.shellCalls))[3];
    assert.deepEqual([name, JSON.parse(text).length, proposed, original], ['SaveTextAs', 3, 'ep03_(작업저장).json', 'ep03.srt']);
    await page.waitForFunction(() => document.querySelector('#save-file-div .save-path').textContent.startsWith('작업을 '));
    assert.equal(await page.textContent('#save-file-div .save-path'), '작업을 /media/show/ep03_(작업저장).json 파일로 저장했습니다.');
    assert.equal((await boxes(page)).length, 0);
  }, { init: SHELL });
});
