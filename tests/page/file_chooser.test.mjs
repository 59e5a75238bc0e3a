// The subtitle file chooser speaks Korean whatever the web view's language:
// a Korean button that opens the file dialog by mouse and by keyboard, and a
// line naming the chosen file, while the file input keeps its id, its filter
// and the page's flow.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, StubService, answerTop } from './harness.mjs';

const suite = pageSuite();
const { withPage } = suite;

async function chooser(page) {
  return page.evaluate(() => {
    const input = document.getElementById('upload-xml-file');
    const button = document.getElementById('upload-file-button');
    const rect = input.getBoundingClientRect();
    return {
      button: button.textContent,
      name: document.getElementById('upload-file-name').textContent,
      buttonDisabled: button.classList.contains('disabled'),
      inputInForm: input.parentElement.id,
      inputSeen: rect.width > 2 || rect.height > 2 || getComputedStyle(input).opacity !== '0',
      accept: input.accept,
    };
  });
}

const SRT = '1\n00:00:01,000 --> 00:00:02,000\n됬다\n';

test('a Korean button opens the file dialog by click and by keyboard; the chosen name shows, new work clears it', async () => {
  const stub = new StubService({ 'POST /uploadXML': { body: '{"TXTCNT":"1"}' } });
  await withPage(stub, async (page) => {
    assert.deepEqual(await chooser(page), {
      button: '파일 선택', name: '선택된 파일 없음', buttonDisabled: false, inputInForm: 'upload-form',
      inputSeen: false, accept: '.xml,.fcpxml,.smi,.sami,.srt',
    });

    // By keyboard: Tab from the last button of the bulk bar reaches the input,
    // the button shows the focus, Space opens the dialog.
    await page.focus('button[onclick="ResetSubHeight(-150)"]');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'upload-xml-file');
    assert.notEqual(await page.$eval('#upload-file-button', (el) => getComputedStyle(el).boxShadow), 'none');
    let [dialog] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
    assert.equal(await dialog.element().evaluate((el) => el.id), 'upload-xml-file');
    await dialog.setFiles([]);
    assert.equal(stub.of('/uploadXML').length, 0);

    // By mouse, after picking the SubRip type: the page's own flow uploads the file.
    await page.click('label:has(input[value=srt])');
    assert.equal((await chooser(page)).accept, '.xml,.fcpxml,.smi,.sami,.srt'); // the type comes from the file
    [dialog] = await Promise.all([page.waitForEvent('filechooser'), page.click('#upload-file-button')]);
    assert.equal(await dialog.element().evaluate((el) => el.id), 'upload-xml-file');
    await dialog.setFiles({ name: '드라마 1화.srt', mimeType: 'application/octet-stream', buffer: Buffer.from(SRT) });
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    assert.equal(stub.of('/uploadXML')[0].fields.uploadFile.name, '드라마 1화.srt');
    const busy = await chooser(page);
    assert.equal(busy.name, '드라마 1화.srt');
    assert.equal(busy.buttonDisabled, true); // locked with the input while the file is worked on

    await page.click('#btn-new-work');
    await answerTop(page, 'Yes');
    const fresh = await chooser(page);
    assert.equal(fresh.name, '선택된 파일 없음');
    assert.equal(fresh.buttonDisabled, false);
  });
});
