// The message box, the confirmation box and the progress dialog in the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pagePerTest, boxes, answerTop } from './harness.mjs';

let page;
pagePerTest((opened) => ({ page } = opened));

// The element that a click at the centre of the window would hit, as the
// class of the overlay that holds it.
async function hitOverlayIndex(page) {
  return page.evaluate(() => {
    const el = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    const overlays = [...document.querySelectorAll('.msgbox-overlay, .confirmbox-overlay')];
    return overlays.findIndex((o) => o.contains(el));
  });
}

test('boxes stack: a later box lies above and must be answered first', async () => {
  await page.evaluate(() => {
    MsgBox.Open('알림', 'first');
    MsgBox.Open('알림', 'second');
    ConfirmBox.Open('알림', 'question');
  });
  assert.deepEqual(await boxes(page), [
    { kind: 'msg', title: '알림', text: 'first' },
    { kind: 'msg', title: '알림', text: 'second' },
    { kind: 'confirm', title: '알림', text: 'question' },
  ]);
  assert.equal(await hitOverlayIndex(page), 2);
  await answerTop(page, 'No');
  assert.equal(await hitOverlayIndex(page), 1);
  await answerTop(page, 'Ok');
  assert.deepEqual((await boxes(page)).map((b) => b.text), ['first']);
  assert.equal(await hitOverlayIndex(page), 0);
});

test('a click on the dimmed layer closes nothing and reaches nothing', async () => {
  await page.evaluate(() => {
    MsgBox.Open('알림', 'message');
    ConfirmBox.Open('알림', 'question');
  });
  await page.mouse.click(5, 5);
  assert.equal((await boxes(page)).length, 2);
  // The page under the layer cannot be reached either.
  const hit = await page.evaluate(() => document.elementFromPoint(5, 5).className);
  assert.equal(hit, 'confirmbox-overlay');
});

test('keys answer the topmost box: Escape is "No" or "Ok", Enter the focused button', async () => {
  await page.evaluate(() => {
    window.answers = [];
    const note = (what) => () => window.answers.push(what);
    MsgBox.Open('알림', 'message', note('ok'));
    ConfirmBox.Open('알림', 'first', note('yes1'), note('no1'));
    ConfirmBox.Open('알림', 'second', note('yes2'), note('no2'));
  });
  // Focus starts on "Yes"; Tab goes round the two buttons only.
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  assert.equal(await focused(), '예');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), '아니요');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), '예');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), '아니요');
  await page.keyboard.press('Enter'); // the focused "No" of the second
  await page.keyboard.press('Escape'); // "No" of the first
  assert.deepEqual((await boxes(page)).map((b) => b.text), ['message']);
  await page.keyboard.press('Escape'); // "Ok", the message box's only answer
  assert.equal((await boxes(page)).length, 0);
  assert.deepEqual(await page.evaluate(() => window.answers), ['no2', 'no1', 'ok']);

  await page.evaluate(() => ConfirmBox.Open('알림', 'q', () => window.answers.push('yes')));
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => window.answers), ['no2', 'no1', 'ok', 'yes']);
});

test('callbacks run before the box goes; missing callbacks only close', async () => {
  const cases = [
    { open: "MsgBox.Open('t', 'm', cb)", button: 'Ok', called: true },
    { open: "MsgBox.Open('t', 'm', 'not a function')", button: 'Ok', called: false },
    { open: "ConfirmBox.Open('t', 'm', cb)", button: 'Yes', called: true },
    { open: "ConfirmBox.Open('t', 'm', cb)", button: 'No', called: false },
    { open: "ConfirmBox.Open('t', 'm', undefined, cb)", button: 'No', called: true },
    { open: "ConfirmBox.Open('t', 'm')", button: 'Yes', called: false },
  ];
  for (const c of cases) {
    await page.evaluate((open) => {
      window.calls = [];
      const cb = () => window.calls.push(document.querySelectorAll('[class$="-overlay"]').length);
      eval(open);
    }, c.open);
    await answerTop(page, c.button);
    const calls = await page.evaluate(() => window.calls);
    assert.deepEqual(calls, c.called ? [1] : [], c.open + ' ' + c.button);
    assert.equal((await boxes(page)).length, 0, c.open);
  }
});

test('title and message are plain text; a line break breaks the line', async () => {
  await page.evaluate(() => MsgBox.Open('<b>t</b>', '<img src=x onerror="window.hit=1">\nsecond line'));
  const box = await page.evaluate(() => ({
    title: document.querySelector('.msgbox-titlebar').innerHTML,
    images: document.querySelectorAll('.msgbox-overlay img').length,
    text: document.querySelector('.msgbox-content').innerText,
  }));
  assert.equal(box.title, '&lt;b&gt;t&lt;/b&gt;');
  assert.equal(box.images, 0);
  assert.equal(box.text, '<img src=x onerror="window.hit=1">\nsecond line');
});

test('while a box is open the keyboard cannot reach the page; the focus comes back after', async () => {
  await page.focus('#replace-match');
  await page.keyboard.type('ab');
  await page.evaluate(() => MsgBox.Open('알림', 'm'));
  assert.equal(await page.evaluate(() => document.activeElement.className), 'msgbox-button');
  await page.keyboard.type('xyz');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'msgbox-button');
  // A script moving the focus behind the box is sent back to the box.
  await page.evaluate(() => document.getElementById('replace-msg').focus());
  assert.equal(await page.evaluate(() => document.activeElement.className), 'msgbox-button');
  await page.keyboard.press('Enter');
  assert.equal((await boxes(page)).length, 0);
  // The Enter that answered does not go on into the field that gets the focus back.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'replace-match');
  await page.keyboard.type('c');
  assert.equal(await page.inputValue('#replace-match'), 'abc');
  assert.equal(await page.inputValue('#replace-msg'), '');
});

test('message box drags by its title bar only, with the left button, without limit', async () => {
  await page.evaluate(() => MsgBox.Open('알림', 'drag me'));
  const box = page.locator('.msgbox-container');
  const start = await box.boundingBox();
  const dragFrom = async (selector, button, dx, dy) => {
    const r = await page.locator(selector).boundingBox();
    await page.mouse.move(r.x + 5, r.y + 5);
    await page.mouse.down({ button });
    await page.mouse.move(r.x + 5 + dx, r.y + 5 + dy, { steps: 3 });
    await page.mouse.up({ button });
  };
  await dragFrom('.msgbox-content', 'left', 100, 100);
  await dragFrom('.msgbox-footer', 'left', 100, 100);
  await dragFrom('.msgbox-titlebar', 'right', 100, 100);
  assert.deepEqual(await box.boundingBox(), start);

  await dragFrom('.msgbox-titlebar', 'left', -40, 30);
  // The second drag goes on from where the first left the box, and may push
  // it out of the window.
  const vp = page.viewportSize();
  const bar = await page.locator('.msgbox-titlebar').boundingBox();
  const dx = vp.width - 2 - (bar.x + 5);
  await dragFrom('.msgbox-titlebar', 'left', dx, 10);
  const moved = await box.boundingBox();
  assert.equal(moved.y, start.y + 40);
  assert.equal(moved.x, start.x - 40 + dx);
  assert.ok(moved.x + moved.width > vp.width);
  assert.equal(await box.evaluate((el) => el.style.transform), `translate3d(${dx - 40}px, 40px, 0px)`);
});

test('confirmation box drag stops at the edges of the page body', async () => {
  await page.evaluate(() => {
    document.body.style.height = '600px';
    document.body.style.overflow = 'hidden';
    ConfirmBox.Open('알림', 'drag me');
  });
  const box = page.locator('.confirmbox-container');
  const body = await page.evaluate(() => ({ w: document.body.clientWidth, h: document.body.clientHeight }));
  const bar = await page.locator('.confirmbox-titlebar').boundingBox();
  const vp = page.viewportSize();

  // Any button starts the drag.
  await page.mouse.move(bar.x + 10, bar.y + 10);
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(bar.x + 60, bar.y - 20, { steps: 2 });
  await page.mouse.up({ button: 'right' });
  let r = await box.boundingBox();
  assert.deepEqual([r.x, r.y], [bar.x + 50, bar.y - 30]);

  const drag = async (x, y) => {
    const b = await page.locator('.confirmbox-titlebar').boundingBox();
    await page.mouse.move(b.x + 10, b.y + 10);
    await page.mouse.down();
    await page.mouse.move(x, y, { steps: 3 });
    await page.mouse.up();
    return box.boundingBox();
  };
  r = await drag(0, 0);
  assert.deepEqual([r.x, r.y], [0, 0]);
  const size = await box.boundingBox();
  r = await drag(vp.width - 1, vp.height - 1);
  assert.deepEqual([r.x, r.y], [body.w - size.width, body.h - size.height]);

  // After the release the box no longer follows the pointer.
  await page.mouse.move(200, 200);
  assert.deepEqual(await box.boundingBox(), r);
});

async function progressState(page) {
  return page.evaluate(() => ({
    open: window.dialogUnderTest.IsOpen(),
    title: document.getElementById('progress-dialog-title').textContent,
    counts: document.getElementById('progress-dialog-value-div').textContent,
    bar: document.getElementById('progress-bar-inner').style.width,
    barShown: getComputedStyle(document.getElementById('progress-mode-container')).display !== 'none',
    spinnerShown: getComputedStyle(document.getElementById('progress-dialog-loading')).display !== 'none',
  }));
}

// The widget itself: the page's own global dialog is driven by the long
// check's code, which keeps it from covering the page.
test('progress dialog: counts, clamping, bar and titles', async () => {
  await page.evaluate(() => {
    window.dialogUnderTest = new ProgressDialog();
  });
  const cases = [
    // [script, expected open, title, counts, bar]
    ['dialogUnderTest.Progress(0,7,"자막 처리중...");', true, '자막 처리중...', '0 / 7', '0%'],
    ['dialogUnderTest.SetValue(2);', true, '자막 처리중...', '2 / 7', '28.5714%'],
    ['dialogUnderTest.SetValue(99);', true, '자막 처리중...', '7 / 7', '100%'],
    ['dialogUnderTest.Progress(3,10);', true, 'Processing...', '3 / 10', '0%'],
    ['dialogUnderTest.SetValue(5); dialogUnderTest.SetMax(4);', true, 'Processing...', '5 / 4', '125%'],
    ['dialogUnderTest.Progress(0,0);', true, 'Processing...', '0 / 0', '0%'],
    ['dialogUnderTest.SetValue(5);', true, 'Processing...', '0 / 0', '0%'],
    ['dialogUnderTest.Close();', false, 'Processing...', '0 / 0', '0%'],
    ['dialogUnderTest.CheckAndClose();', false, 'Processing...', '0 / 0', '0%'],
  ];
  for (const [script, open, title, counts, bar] of cases) {
    await page.evaluate(script);
    const s = await progressState(page);
    assert.deepEqual([s.open, s.title, s.counts, s.bar], [open, title, counts, bar], script);
  }
});

test('progress dialog modes, the shared elements and the stacking above boxes', async () => {
  await page.evaluate(() => {
    window.dialogUnderTest = new ProgressDialog();
  });
  const initial = await page.evaluate(() => ({
    title: document.getElementById('progress-dialog-title').textContent,
    counts: document.getElementById('progress-dialog-value-div').textContent,
    shown: getComputedStyle(document.getElementById('progress-dialog')).display,
  }));
  assert.deepEqual(initial, { title: 'Working Progress', counts: '0 / 100', shown: 'none' });

  await page.evaluate(() => window.dialogUnderTest.Loading());
  let s = await progressState(page);
  assert.deepEqual([s.open, s.title, s.barShown, s.spinnerShown], [true, 'Please wait...', false, true]);
  await page.evaluate(() => window.dialogUnderTest.Progress(1, 4, 'x'));
  s = await progressState(page);
  assert.deepEqual([s.title, s.barShown, s.spinnerShown], ['x', true, false]);

  // A second dialog object drives the same elements.
  const ids = await page.evaluate(() => {
    const second = new ProgressDialog();
    second.SetTitle('from the second');
    return document.querySelectorAll('#progress-dialog, #progress-screen-background').length;
  });
  assert.equal(ids, 2);
  assert.equal((await progressState(page)).title, 'from the second');

  // An open box never covers the dialog, and the dialog blocks the page.
  await page.evaluate(() => MsgBox.Open('알림', 'under the dialog'));
  const hit = await page.evaluate(() => {
    const d = document.getElementById('progress-dialog').getBoundingClientRect();
    const inDialog = document.getElementById('progress-dialog').contains(
      document.elementFromPoint(d.left + d.width / 2, d.top + 5));
    return { inDialog };
  });
  assert.deepEqual(hit, { inDialog: true });
  await page.evaluate(() => {
    document.querySelector('.msgbox-overlay').remove();
  });
  const corner = await page.evaluate(() => document.elementFromPoint(3, 3).id);
  assert.equal(corner, 'progress-screen-background');
});
