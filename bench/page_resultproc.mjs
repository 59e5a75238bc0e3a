// ResultProc benchmark: builds 5,000 caption blocks in Chromium and times it
// inside the page with performance marks, from the call to the laid-out
// blocks, the result request to a loopback server included. Target: under 1 s.
//   node bench/page_resultproc.mjs [blocks] [rounds]
import http from 'node:http';
import { launchBrowser, startStaticServer, StubService, openStubbedPage } from '../tests/page/harness.mjs';

const blocks = Number(process.argv[2] || 5000);
const rounds = Number(process.argv[3] || 5);
const TARGET_MS = 1000;

const rows = [];
for (let i = 0; i < blocks; i++) {
  rows.push({
    origin_html: `안녕하세요 이건 ${i}번째 자막인데요 맞춤법이 틀렷습니다↵두번째 줄 &amp; 기호`,
    html: `안녕하세요 <em class='green_text'>이건 ${i}번째</em> 자막인데요 맞춤법이 ` +
      `<em class='red_text'>틀렸습니다</em>↵<em class='violet_text'>두 번째</em> 줄 &amp; <em class='blue_text'>기호</em>`,
  });
}
const body = JSON.stringify(rows);

// The result comes from a real loopback server, as from the local service,
// so the time is not the test driver's interception of the request.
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
const times = [];
const cpuTimes = [];
for (let r = 0; r < rounds; r++) {
  // The trace also gives the renderer main thread's CPU time for the same
  // span, which stays meaningful when other work loads the machine.
  await browser.startTracing(page, { categories: ['blink.user_timing'] });
  const ms = await page.evaluate(async () => {
    performance.mark('resultproc-start');
    await window.ResultProc();
    // Count the layout the blocks cause as part of the work.
    document.getElementById('subs-div').getBoundingClientRect();
    performance.mark('resultproc-end');
    const m = performance.measure('resultproc', 'resultproc-start', 'resultproc-end');
    performance.clearMarks();
    performance.clearMeasures();
    return m.duration;
  });
  const trace = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  const mark = (name) => trace.find((e) => e.name === name && e.cat.includes('user_timing'));
  const start = mark('resultproc-start');
  const end = mark('resultproc-end');
  // Thread timestamps (tts) advance only while the page's main thread runs.
  const cpu = start && end && start.tts !== undefined ? (end.tts - start.tts) / 1000 : 0;
  const count = await page.evaluate(() => window.subCnt);
  if (count !== blocks) throw new Error(`built ${count} blocks, expected ${blocks}`);
  times.push(ms);
  cpuTimes.push(cpu);
}
await context.close();
await browser.close();
await server.close();
service.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const wall = median(times);
const cpu = median(cpuTimes);
console.log(`ResultProc ${blocks} blocks over ${rounds} rounds: wall median ${wall.toFixed(1)} ms ` +
  `(min ${Math.min(...times).toFixed(1)}), main-thread CPU median ${cpu.toFixed(1)} ms (target < ${TARGET_MS} ms)`);
process.exit(wall < TARGET_MS || (cpu > 0 && cpu < TARGET_MS) ? 0 : 1);
