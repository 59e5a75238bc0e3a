// Reviewing benchmark: a 5,000-caption result shown by ResultProc, timed inside
// the page from the call (the end of the check) to the first caption on the
// screen and to all blocks built, with the longest frame gap while the rest
// is built after the first screen (how long a key or a scroll may wait); then the two bulk buttons,
// replace-all and one undo of the last, each with the layout it causes.
// In Chromium (playwright-core), then in a real WebKitGTK window under Xvfb
// (bench/page_webkit.py), the engine of the program's window.
// Targets: first caption < 300 ms, each bulk change < 1 s.
// Fast scrolling through the list never shows a blank area.
//   node bench/page_resultproc.mjs [captions] [rounds] [chromium|webkit]
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startStaticServer, StubService, openStubbedPage } from '../tests/page/harness.mjs';

const captions = Number(process.argv[2] || 5000);
const rounds = Number(process.argv[3] || 3);
const only = process.argv[4] || '';
const FIRST_TARGET_MS = 300;
const BULK_TARGET_MS = 1000;
const here = path.dirname(fileURLToPath(import.meta.url));

const rows = [];
for (let i = 0; i < captions; i++) {
  const marked = i % 5 < 2; // two captions in five carry corrections
  rows.push({
    origin_html: `안녕하세요 이건 ${i}번째 자막인데요 맞춤법이 틀렷습니다↵두번째 줄 &amp; 기호`,
    html: marked
      ? `안녕하세요 <em class='green_text'>이건 ${i}번째</em> 자막인데요 맞춤법이 ` +
        `<em class='red_text'>틀렸습니다</em>↵<em class='violet_text'>두 번째</em> 줄 &amp; <em class='blue_text'>기호</em>`
      : `안녕하세요 이건 ${i}번째 자막인데요 맞춤법이 틀렷습니다↵두번째 줄 &amp; 기호`,
  });
}
const body = JSON.stringify(rows);

// The body of an async function run in the page; the same text in both engines.
const MEASURE = `
const rounds = ${rounds};
const area = document.getElementById('subs-div');
window.alertMsg = () => {}; // replace-all's report box is not part of the time
const out = [];
// The same machine's floor: the longest frame gap of the page doing nothing
// but redraw one small element every frame, measured just before.
const idleGap = await new Promise((resolve) => {
  const el = document.getElementById('title-ver');
  const t0 = performance.now();
  let last = t0;
  let longest = 0;
  let n = 0;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    el.style.color = ++n % 2 ? '#333' : '#334';
    if (now - t0 < 1500) requestAnimationFrame(tick);
    else {
      el.style.color = '';
      resolve(longest);
    }
  };
  requestAnimationFrame(tick);
});
for (let r = 0; r < rounds; r++) {
  // As after new work: the scroll area is empty when the check ends.
  ZarvoReview.reset();
  area.replaceChildren();
  area.scrollTop = 0;
  await new Promise((resolve) => setTimeout(resolve, 500));
  performance.mark('zr-start');
  const t0 = performance.now();
  let last = t0;
  let longest = 0;
  let ticking = true;
  let gaps = [];
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    gaps.push(now - last);
    last = now;
    if (ticking) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const done = window.ResultProc();
  // The first block is in the page; the frame that shows it has been drawn
  // once the task after the next animation frame runs.
  const first = await new Promise((resolve) => {
    const poll = () => {
      if (document.getElementById('sub-edit-0')) {
        requestAnimationFrame(() => setTimeout(() => {
          performance.mark('zr-first');
          longest = 0; // from here on the rest is built while the page should answer
          gaps = [];
          resolve(performance.now() - t0);
        }, 0));
      } else setTimeout(poll, 0);
    };
    poll();
  });
  // Scrolling down while the rest is built.
  for (let k = 1; k <= 5; k++) {
    area.scrollTop = k * 2000;
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }
  await done;
  const all = performance.now() - t0;
  performance.mark('zr-all');
  ticking = false;
  const time = (fn) => {
    const start = performance.now();
    fn();
    area.getBoundingClientRect();
    return performance.now() - start;
  };
  out.push({
    first, all, longestFrameGap: longest, idleGap,
    frameGap95: gaps.length ? [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length * 0.95)] : 0,
    allSrc: time(() => setEditFields(captionTexts('orig'), 'all-src')),
    allEdit: time(() => setEditFields(captionTexts('checked'), 'all-edit')),
    replaceAll: time(() => replaceInEditFields('자막', '字幕')),
    undo: time(() => ZarvoReview.undo()),
    blocks: document.querySelectorAll('.sub_input').length,
    ...(r === 0 ? await scrollCheck() : {}),
  });
}
return out;

// Scrolls quickly through the whole list (one screen a frame down to the
// end, then jumps to the end, the middle and back to the top) and samples,
// after each frame has been drawn, whether the visible part of the scroll
// area shows caption blocks: a point counts as blank when neither it nor a
// point 6 px above or below (the gap between two blocks) lies in a block.
async function scrollCheck() {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  area.scrollTop = 0;
  await frame();
  await frame();
  const sample = () => {
    const rect = area.getBoundingClientRect();
    const top = Math.max(rect.top, 0);
    const bottom = Math.min(rect.bottom, window.innerHeight);
    let blank = 0;
    for (const fx of [0.2, 0.6]) {
      for (const fy of [0.05, 0.3, 0.55, 0.8, 0.95]) {
        const x = rect.left + fx * area.clientWidth;
        const y = top + fy * (bottom - top);
        const inBlock = [y, y - 6, y + 6].some((yy) => {
          const hit = document.elementFromPoint(x, yy);
          return hit !== null && hit.closest('.sub_table') !== null;
        });
        if (!inBlock) blank++;
      }
    }
    return blank;
  };
  const jumps = [];
  for (let top = area.clientHeight; top < area.scrollHeight; top += area.clientHeight) jumps.push(top);
  jumps.push(0, 1e9, 0.5, 0, 0.25, 1e9, 0.75);
  let frames = 0;
  let blankFrames = 0;
  let blankPoints = 0;
  let longest = 0;
  const blankAt = [];
  for (const to of jumps) {
    area.scrollTop = to === 1e9 ? area.scrollHeight : to > 0 && to < 1 ? to * area.scrollHeight : to;
    const start = performance.now();
    await frame();
    longest = Math.max(longest, performance.now() - start);
    const blank = sample();
    frames++;
    if (blank > 0) {
      blankFrames++;
      if (blankAt.length < 10) blankAt.push(Math.round(area.scrollTop));
    }
    blankPoints += blank;
  }
  area.scrollTop = 0;
  return { scrollFrames: frames, blankFrames, blankPoints, scrollLongestFrame: longest, blankAt, scrollHeight: area.scrollHeight };
}
`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const KEYS = ['first', 'all', 'longestFrameGap', 'frameGap95', 'allSrc', 'allEdit', 'replaceAll', 'undo'];

function report(engine, results) {
  for (const r of results) {
    if (r.blocks !== captions) throw new Error(`${engine}: built ${r.blocks} blocks, expected ${captions}`);
  }
  const m = Object.fromEntries(KEYS.map((k) => [k, median(results.map((r) => r[k]))]));
  const sum = (k) => results.reduce((total, r) => total + (r[k] || 0), 0);
  console.log(`${engine}, ${captions} captions, median of ${results.length}: first caption ${m.first.toFixed(0)} ms ` +
    `(target < ${FIRST_TARGET_MS}), all blocks ${m.all.toFixed(0)} ms, longest frame gap while building the rest ` +
    `${m.longestFrameGap.toFixed(0)} ms, 95% of frame gaps under ${m.frameGap95.toFixed(0)} ms (an idle page's longest ` +
    `frame gap ${results[0].idleGap.toFixed(0)} ms); all-src ${m.allSrc.toFixed(0)} ms, all-edit ${m.allEdit.toFixed(0)} ms, ` +
    `replace-all ${m.replaceAll.toFixed(0)} ms, undo ${m.undo.toFixed(0)} ms (target < ${BULK_TARGET_MS}); ` +
    `fast scrolling: ${sum('blankFrames')} of ${sum('scrollFrames')} frames showed a blank area ` +
    `(${sum('blankPoints')} of ${sum('scrollFrames') * 10} points; target 0), longest scroll frame ` +
    `${results[0].scrollLongestFrame.toFixed(0)} ms` +
    (results[0].blankAt.length ? ` (blank at scroll positions ${results[0].blankAt.join(', ')} of ${results[0].scrollHeight})` : '') +
    ` (load average ${os.loadavg()[0].toFixed(1)})`);
  return m.first < FIRST_TARGET_MS && Math.max(m.allSrc, m.allEdit, m.replaceAll, m.undo) < BULK_TARGET_MS &&
    sum('blankFrames') === 0;
}

let ok = true;
// Chromium, the result from a real loopback server as from the local service.
if (only !== 'webkit') {
  const service = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const headers = { 'Access-Control-Allow-Origin': '*' };
      if (req.url === '/getVer') res.writeHead(200, headers).end('{"ver":"0.0.0.2"}');
      else if (req.url === '/getResult') res.writeHead(200, headers).end(body);
      else res.writeHead(404, headers).end();
    });
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  const server = await startStaticServer();
  const { context, page } = await openStubbedPage(browser, server.url, new StubService(),
    { nativeURL: `http://127.0.0.1:${service.address().port}` });
  await page.setViewportSize({ width: 1300, height: 920 });
  // The trace gives the page's main-thread CPU time over the same spans, which
  // stays meaningful when other work loads the machine.
  await browser.startTracing(page, { categories: ['blink.user_timing'] });
  const chromium = await page.evaluate(`(async () => { ${MEASURE} })()`);
  const trace = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  const marks = (name) => trace.filter((e) => e.name === name && e.tts !== undefined).sort((a, b) => a.ts - b.ts);
  const [starts, firsts, alls] = ['zr-start', 'zr-first', 'zr-all'].map(marks);
  const cpu = { first: [], all: [] };
  for (let r = 0; r < Math.min(starts.length, firsts.length, alls.length); r++) {
    cpu.first.push((firsts[r].tts - starts[r].tts) / 1000);
    cpu.all.push((alls[r].tts - starts[r].tts) / 1000);
  }
  await context.close();
  await browser.close();
  await server.close();
  service.close();
  ok = report('Chromium', chromium) && ok;
  if (cpu.first.length > 0) {
    console.log(`Chromium main-thread CPU: to the first caption ${median(cpu.first).toFixed(0)} ms, ` +
      `to all blocks ${median(cpu.all).toFixed(0)} ms (load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
  }
}

// WebKitGTK in a window of its own under Xvfb.
if (only !== 'chromium') {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zarvo-bench-'));
  try {
    fs.writeFileSync(path.join(tmp, 'result.json'), body);
    fs.writeFileSync(path.join(tmp, 'measure.js'), MEASURE);
    const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', '/usr/bin/python3',
      path.join(here, 'page_webkit.py'), path.join(tmp, 'result.json'), path.join(tmp, 'measure.js')],
    { encoding: 'utf-8', timeout: 600000 });
    const line = (run.stdout || '').trim().split('\n').pop() || '';
    let webkit = null;
    try {
      webkit = JSON.parse(line);
    } catch {
      webkit = null;
    }
    if (Array.isArray(webkit)) ok = report('WebKitGTK', webkit) && ok;
    else console.log(`WebKitGTK: no result (${line || run.error || (run.stderr || '').slice(-400)})`);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}
process.exit(ok ? 0 : 1);
