// Zarvo2 page workflow: upload a subtitle file, show the speller's results as
// caption blocks, let the user edit them, and save the corrected copy.
// Every request goes to the local service whose base URL the desktop shell
// hands over through its bound NativeURL method.

// The work's state (`currFilename`, `subCnt`, `txtIdArray` among it) is
// owned by state.js.

const ALERT_TITLE = '알림';
const LINE_BREAK_SIGN = '\u21B5';
const SUB_MIN_WIDTH = 950;
const SUB_MIN_HEIGHT = 300;

const RESULT_MARKERS = new Map([
  ['ZARVO_SPELL_JSON_ERROR', '맞춤법 검사 JSON 파싱 오류'],
  ['ZARVO_SPELL_CHECK_ERROR', '네이버 맞춤법 검사 오류'],
  ['ZARVO_RESULT_DIFF_ERROR', '원문, 교정문 갯수가 일지하지 않습니다.'],
  ['ZARVO_JSON_ERROR', '결과 JSON 오류'],
  ['ZARVO_RESULT_IS_EMPTY', '자막 처리 결과가 없습니다.'],
]);

const WORK_TYPES = {
  app: { label: 'XML저장하기' },
  fcp: { label: 'FCPXML저장하기' },
  smi: { label: 'SMI저장하기' },
  srt: { label: 'SRT저장하기' },
};

// The work type comes from the chosen file's content (work_type.js), so the
// file chooser offers every kind of caption file whatever type is checked.
const NO_WORK_TYPE =
  '이 파일은 작업할 수 있는 형식이 아닙니다. 프리미어 XML, 파이널컷 XML, SMI 또는 SRT 자막 파일을 선택해 주십시오.';

const BEFORE_UNLOAD_TEXT =
  '자막수정중에 창을 닫거나 화면을 갱신하면 작업중이던 내용이 사라집니다. 계속 합니까? Tolvane은 책임 안집니다?';

if (!String.prototype.replaceAll) {
  String.prototype.replaceAll = function (search, replacement) {
    return this.split(search).join(replacement);
  };
}

window.Progress = new ProgressDialog();
window.ResultProc = ResultProc;

// ---------------------------------------------------------------------------
// Small helpers

function $id(id) {
  return document.getElementById(id);
}

function showEl(id) {
  $id(id).style.display = 'block';
}

function hideEl(id) {
  $id(id).style.display = 'none';
}

function alertMsg(message) {
  MsgBox.Open(ALERT_TITLE, message);
}

function confirmMsg(message, onYes) {
  ConfirmBox.Open(ALERT_TITLE, message, onYes);
}

function nativeFetch(path, options) {
  const base = window._FetchURL;
  const url = typeof base === 'string' && base !== '' ? base + path : path;
  return fetch(url, options);
}

function openWin(url) {
  window.open(url, '_blank');
}

function getWorkType() {
  const checked = document.querySelector('input[name="work-type"]:checked');
  return checked ? checked.value : null;
}

// Browsers report a chosen file as a fixed folder part written with
// backslashes followed by the bare name.
function getBareFilename() {
  const value = $id('upload-xml-file').value;
  const cut = value.lastIndexOf('\\');
  return cut >= 0 ? value.substring(cut + 1) : value;
}

function setRadiosDisabled(disabled) {
  document.querySelectorAll('input[name="work-type"]').forEach((radio) => {
    radio.disabled = disabled;
  });
}

// Number of own members: the length of a list, the key count of an object.
function memberCount(value) {
  return value === null || value === undefined ? 0 : Object.keys(Object(value)).length;
}

function memberAt(value, i) {
  return Array.isArray(value) ? value[i] : Object.values(Object(value))[i];
}

// ---------------------------------------------------------------------------
// The speller's markup goes into the page only through this allow-list:
// text, line breaks and a few inline elements that keep nothing but their
// class (the colour marks). The markup is parsed inert, so nothing in it
// loads or runs, and rebuilt node by node in the live document.

const ALLOWED_INLINE = new Set(['SPAN', 'EM', 'STRONG', 'B', 'I', 'U', 'FONT', 'MARK', 'SMALL', 'SUB', 'SUP']);
// Elements whose content is code or not caption text: dropped whole.
const DROPPED_WITH_CONTENT = new Set([
  'SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT', 'IFRAME', 'FRAME', 'OBJECT', 'EMBED', 'SVG', 'MATH',
  'TEXTAREA', 'SELECT', 'TITLE', 'XMP', 'NOEMBED', 'NOFRAMES',
]);

// One inert document, made by DOMParser, serves every parse: it has no
// browsing context, so markup placed in it neither loads nor runs anything,
// and reusing it spares building a document per cell.
const inertBody = new DOMParser().parseFromString('<!DOCTYPE html><body></body>', 'text/html').body;

function rebuildChildren(source, target) {
  for (let node = source.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === Node.TEXT_NODE) {
      target.appendChild(document.createTextNode(node.data));
      continue;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    const tag = node.nodeName.toUpperCase();
    if (tag === 'BR') {
      target.appendChild(document.createElement('br'));
    } else if (ALLOWED_INLINE.has(tag)) {
      const el = document.createElement(tag.toLowerCase());
      const cls = node.getAttribute('class');
      if (cls !== null) el.setAttribute('class', cls);
      rebuildChildren(node, el);
      target.appendChild(el);
    } else if (!DROPPED_WITH_CONTENT.has(tag)) {
      // Any other element goes, its text stays.
      rebuildChildren(node, target);
    }
  }
}

// Text without markup, references, CR or NUL parses to itself.
const NEEDS_PARSE = /[<&\r\0]/;

function safeMarkup(markup) {
  const fragment = document.createDocumentFragment();
  markup = String(markup);
  if (!NEEDS_PARSE.test(markup)) {
    if (markup !== '') fragment.appendChild(document.createTextNode(markup));
    return fragment;
  }
  inertBody.innerHTML = markup;
  rebuildChildren(inertBody, fragment);
  inertBody.textContent = '';
  return fragment;
}

// ---------------------------------------------------------------------------
// Start-up

async function lookupNativeURL() {
  try {
    const zarvo = window.zarvo;
    const app = zarvo ? zarvo.App : undefined;
    const nativeURL = app ? app.NativeURL : undefined;
    if (typeof nativeURL === 'function') {
      return await nativeURL.call(app);
    }
  } catch (e) {
    console.error(e);
  }
  return undefined;
}

async function startPage() {
  window._FetchURL = await lookupNativeURL();

  $id('load-work-file').addEventListener('change', onLoadWorkFileChange);
  $id('upload-xml-file').addEventListener('change', onLoadFileChange);
  document.querySelectorAll('input[name="work-type"]').forEach((radio) => {
    radio.addEventListener('change', onWorkTypeRadioChang);
  });
  $id('btn-new-work').addEventListener('click', newWork);
  $id('btn-save-work').addEventListener('click', SaveWork);
  $id('btn-load-work').addEventListener('click', LoadWork);
  $id('btn-save-res').addEventListener('click', SaveRes);
  $id('btn-shutdown').addEventListener('click', shutdown);
  $id('btn-replace-all').addEventListener('click', ReplaceAllBtn);
  $id('btn-all-src').addEventListener('click', AllSetSrcTxt);
  $id('btn-all-edit').addEventListener('click', AllSetEditTxt);
  $id('btn-open-homepage').addEventListener('click', openHomepage);
  $id('btn-open-work-path').addEventListener('click', openWorkPath);
  window.addEventListener('beforeunload', beforeUnloadHandler);
  // The save button's label follows the checked type, also one checked
  // before the controls were wired (the remembered type, work_type.js).
  onWorkTypeRadioChang();

  getVer();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', startPage);
} else {
  startPage();
}

function getVer() {
  nativeFetch('/getVer')
    .then((res) => res.json())
    .then((data) => {
      $id('title-ver').textContent = "Tolvane's Zarvo2 v" + data.ver;
    })
    .catch((e) => console.error(e));
}

function onWorkTypeRadioChang() {
  const type = WORK_TYPES[getWorkType()];
  if (!type) return;
  $id('btn-save-res').textContent = type.label;
}

// ---------------------------------------------------------------------------
// Upload and results

async function onLoadFileChange() {
  currFilename = '';
  hideEl('save-file-div');
  showEl('upluad-pre-process');

  const chooser = $id('upload-xml-file');
  if (!chooser.files || chooser.files.length === 0) return;
  const file = chooser.files[0];
  currFilename = file.name + '.tmp';
  ZarvoState.file = file.name;

  if (window.ZarvoWorkType) {
    let type = null;
    try {
      type = await ZarvoWorkType.detectFile(file);
    } catch (e) {
      console.error(e);
    }
    if (!type) {
      // Nothing to lose yet: one box, and the page is back to no work.
      alertMsg(NO_WORK_TYPE);
      resetWork();
      return;
    }
    ZarvoWorkType.setType(type);
  }
  const form = new FormData();
  form.append('uploadFile', file, file.name);
  const workType = getWorkType();
  if (workType !== null) form.append('workType', workType);
  ZarvoState.workType = workType;
  if (window.ZarvoSpeller) ZarvoSpeller.beforeUpload(form);

  chooser.disabled = true;
  setRadiosDisabled(true);

  if (window.ZarvoJob) {
    const plan = await ZarvoJob.beforeUpload(file, workType);
    if (plan && plan.reopen) {
      // The work folder holds this very check's result: shown, not redone.
      await ZarvoJob.reopen();
      return;
    }
    if (plan && plan.resume) form.append('resume', '1');
  }

  let text;
  try {
    const res = await nativeFetch('/uploadXML', { method: 'POST', body: form });
    if (!res.ok) {
      alertMsg('네트워크 오류');
      resetWork();
      return;
    }
    text = await res.text();
  } catch (e) {
    console.error(e);
    return;
  }

  let reply;
  try {
    reply = JSON.parse(text);
  } catch (e) {
    // The service answers with an empty body when the speller is out of reach.
    console.error(e);
    if (window.ZarvoJob && ZarvoJob.onUploadReply(text, file)) return;
    if (window.ZarvoSpeller && ZarvoSpeller.offerOffline()) return;
    alertMsg('네트워크 오류');
    resetWork();
    return;
  }

  const raw = reply !== null && typeof reply === 'object' ? reply.TXTCNT : undefined;
  const count = parseInt(String(raw), 10);
  if (count > 0) {
    hideEl('upluad-pre-process');
    $id('on-progress-msg').textContent = '총 ' + raw + '개의 자막을 처리 중입니다. 잠시만 기다려 주십시오.';
    showEl('on-progress-msg');
    if (window.ZarvoSpeller) ZarvoSpeller.onChecking();
  } else {
    alertMsg('맞춤법 검사를 할 자막이 없습니다. 올바른 파일인지 확인해 주십시오.');
    resetWork();
  }
}

function resultProblem() {
  hideEl('on-progress-msg');
  alertMsg('자막 처리 과정에 문제가 있는것 같습니다. 작업을 초기화 합니다.');
  newWork();
}

// One block's fixed skeleton, made once and cloned for every caption: the
// holder around a table of three rows.
let blockPrototype = null;

function makeBlockPrototype() {
  const holder = document.createElement('div');
  // Thousands of caption tables take seconds to lay out at once. The holder
  // is laid out only while it is near the visible part of the scroll area
  // (tables themselves cannot skip layout).
  holder.style.contentVisibility = 'auto';
  holder.style.containIntrinsicSize = 'auto 130px';
  const table = document.createElement('table');
  table.className = 'sub_table';
  const body = document.createElement('tbody');
  for (const label of ['원문', '교정문']) {
    const tr = document.createElement('tr');
    const labelCell = document.createElement('td');
    labelCell.className = 'sub_td1';
    labelCell.textContent = label;
    const textCell = document.createElement('td');
    textCell.className = 'sub_td2';
    const copyCell = document.createElement('td');
    copyCell.className = 'sub_td3';
    copyCell.textContent = '\u221A';
    tr.append(labelCell, textCell, copyCell);
    body.appendChild(tr);
  }
  const editRow = document.createElement('tr');
  const labelCell = document.createElement('td');
  labelCell.className = 'sub_td1';
  labelCell.textContent = '수정';
  const editCell = document.createElement('td');
  editCell.colSpan = 2;
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'sub_input';
  editCell.appendChild(input);
  editRow.append(labelCell, editCell);
  body.appendChild(editRow);
  table.appendChild(body);
  holder.appendChild(table);
  return holder;
}

function buildCaptionBlock(i, originHtml, html) {
  const ids = {
    origTxtID: 'sub-orig-' + i,
    checkedTxtID: 'sub-checked-' + i,
    editTxtID: 'sub-edit-' + i,
  };
  if (!blockPrototype) blockPrototype = makeBlockPrototype();
  const holder = blockPrototype.cloneNode(true);
  const rows = holder.firstChild.firstChild.children;
  const origCell = rows[0].children[1];
  const checkedCell = rows[1].children[1];
  const input = rows[2].children[1].firstChild;
  origCell.id = ids.origTxtID;
  origCell.appendChild(safeMarkup(originHtml));
  checkedCell.id = ids.checkedTxtID;
  checkedCell.appendChild(safeMarkup(html));
  input.id = ids.editTxtID;
  rows[0].children[2].addEventListener('click', () => copyTxt(ids.origTxtID, ids.editTxtID));
  rows[1].children[2].addEventListener('click', () => copyTxt(ids.checkedTxtID, ids.editTxtID));

  // The rebuilt cells hold the plain texts of the inert parse.
  return { holder, ids, input, plain: checkedCell.textContent, origPlain: origCell.textContent };
}

// Thousands of caption tables take seconds to lay out at once. Each block
// sits in a holder that the browser lays out only while it is near the
// visible part of the scroll area (tables themselves cannot skip layout).
function markupField(entry, name) {
  if (entry === null || typeof entry !== 'object') return '';
  const value = entry[name];
  return value === undefined || value === null ? '' : String(value);
}

// The first `count` rows of a result list while the rest of it is still on
// its way; null until they are all in. Rows start with '},{"origin_html":'
// outside strings only (a quote inside a string is always escaped).
function resultHead(text, count) {
  const first = '[{"origin_html":';
  const next = '},{"origin_html":';
  if (!text.startsWith(first)) return null;
  let at = 0;
  for (let k = 0; k < count; k++) {
    at = text.indexOf(next, at + 1);
    if (at < 0) return null;
  }
  try {
    const rows = JSON.parse(text.substring(0, at + 1) + ']');
    return Array.isArray(rows) && rows.length === count ? rows : null;
  } catch (e) {
    return null;
  }
}

// Reads the result reply; `onHead` gets the first screenful's rows as soon as
// they are in, while a long list is still arriving.
async function readResult(res, onHead) {
  if (!onHead || !res.body || typeof res.body.getReader !== 'function') return res.text();
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let headShown = false;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
    if (!headShown) {
      const rows = resultHead(text, ZarvoReview.firstRows);
      if (rows) {
        headShown = true;
        onHead(rows);
      }
    }
  }
  return text + decoder.decode();
}

// The result is in: the progress notice goes and the blocks start afresh.
function beginBlocks() {
  hideEl('on-progress-msg');
  txtIdArray = [];
  subCnt = 0;
}

async function ResultProc() {
  // A review that followed the check as it ran takes the end in place.
  if (window.ZarvoJob && ZarvoJob.finishLive && (await ZarvoJob.finishLive())) return;
  const form = new FormData();
  form.append('resFile', currFilename);

  let text;
  // Set once the first screenful is drawn from the head of the reply: the
  // whole list is handed over through it.
  let head = null;
  const speller = () => (window.ZarvoSpeller ? ZarvoSpeller.current() : 'naver');
  const showHead = window.ZarvoReview && ZarvoReview.firstRows
    ? (rows) => {
        beginBlocks();
        let handOver;
        const rest = new Promise((resolve) => (handOver = resolve));
        const done = ZarvoReview.render(rows, { captions: null, speller: speller(), rest });
        // The rest cannot be had: the page goes back to where it was before
        // the first screenful, as if it had never come.
        const drop = () => {
          handOver(null);
          ZarvoReview.reset();
          $id('subs-div').replaceChildren();
          showEl('on-progress-msg');
        };
        head = { handOver, done, drop };
      }
    : null;
  try {
    const res = await nativeFetch('/getResult', { method: 'POST', body: form });
    if (!res.ok) {
      alertMsg('네트워크 오류');
      return;
    }
    text = await readResult(res, showHead);
  } catch (e) {
    // No reply, or it broke off: as for a failed status, nothing is reset.
    console.error(e);
    if (head) head.drop();
    alertMsg('네트워크 오류');
    return;
  }

  if (RESULT_MARKERS.has(text)) {
    if (window.ZarvoJob && (await ZarvoJob.onResultMarker(text))) return;
    alertMsg(RESULT_MARKERS.get(text));
    hideEl('on-progress-msg');
    newWork();
    return;
  }
  if (text === '') {
    resultProblem();
    return;
  }
  let results;
  try {
    results = JSON.parse(text);
  } catch (e) {
    console.error(e);
    results = null;
  }
  if (results === null || typeof results !== 'object') {
    if (head) head.drop();
    resultProblem();
    return;
  }

  const n = memberCount(results);
  const entries = Array.isArray(results) ? results : Object.values(results);
  if (head) {
    head.handOver(entries.slice(0, n));
    return head.done;
  }
  beginBlocks();

  if (window.ZarvoReview) {
    return ZarvoReview.render(entries.slice(0, n), { checked: n, captions: null, speller: speller() });
  }
  const fragment = document.createDocumentFragment();
  const built = [];
  for (let i = 0; i < n; i++) {
    const entry = entries[i];
    const block = buildCaptionBlock(i, markupField(entry, 'origin_html'), markupField(entry, 'html'));
    fragment.appendChild(block.holder);
    txtIdArray.push(block.ids);
    subCnt++;
    built.push(block);
  }
  $id('subs-div').replaceChildren(fragment);

  for (const block of built) {
    block.input.value = block.plain;
    block.input.addEventListener('keyup', onEditKeyUp);
  }
}

function onEditKeyUp(e) {
  if (e.keyCode !== 13 && e.key !== 'Enter') return;
  const field = e.target;
  const pos = field.selectionStart === null ? field.value.length : field.selectionStart;
  field.value = field.value.substring(0, pos) + LINE_BREAK_SIGN + field.value.substring(pos);
  field.setSelectionRange(pos + 1, pos + 1);
}

// ---------------------------------------------------------------------------
// Copying and replacing

// Every change of edit fields by the page goes through the review module when
// it is there (one undo step per call); alone, the fields are written directly.
// `values` maps a caption's index to its new text (a list or an object).
function setEditFields(values, source) {
  if (window.ZarvoReview) {
    ZarvoReview.setFields(values, source);
    return;
  }
  for (const [i, text] of Object.entries(values)) {
    const field = $id('sub-edit-' + i);
    if (field && text !== undefined) field.value = text;
  }
}

// The plain texts of every caption's original ("orig"), corrected ("checked")
// or edit field ("edit"), in order.
function captionTexts(kind) {
  if (window.ZarvoReview) return ZarvoReview.texts(kind);
  return txtIdArray.map((ids) => {
    const el = $id(kind === 'orig' ? ids.origTxtID : kind === 'checked' ? ids.checkedTxtID : ids.editTxtID);
    if (!el) return undefined;
    return kind === 'edit' ? el.value : el.textContent;
  });
}

function copyTxt(srcId, editId) {
  const src = $id(srcId);
  const edit = $id(editId);
  if (!src || !edit) return;
  setEditFields({ [editId.substring('sub-edit-'.length)]: src.textContent }, 'copy');
}

function AllSetSrcTxt() {
  confirmMsg('전체 수정문을 원문으로 교체합니다.', () => setEditFields(captionTexts('orig'), 'all-src'));
}

function AllSetEditTxt() {
  confirmMsg('전체 수정문을 교정문으로 교체합니다.', () => setEditFields(captionTexts('checked'), 'all-edit'));
}

function replaceInEditFields(search, replacement) {
  // Reports occurrences and captions, and asks before changing captions the
  // review's filter hides.
  if (window.ZarvoFind) {
    ZarvoFind.replaceAll(search, replacement, setEditFields, alertMsg);
    return;
  }
  let changed = 0;
  const values = subCnt > 0 ? captionTexts('edit') : [];
  const replaced = {};
  for (let i = 0; i < subCnt; i++) {
    const text = values[i];
    if (typeof text !== 'string' || !text.includes(search)) continue;
    // split/join: literal, left to right, no overlaps, no "$" patterns.
    replaced[i] = text.split(search).join(replacement);
    changed++;
  }
  setEditFields(replaced, 'replace');
  alertMsg('총 ' + changed + '개의 문자열을 변경하였습니다.');
}

function ReplaceAllBtn() {
  const search = $id('replace-match').value;
  const replacement = $id('replace-msg').value;
  if (search === '') {
    alertMsg('찾을 문자열을 입력하세요.');
    return;
  }
  if (replacement === '') {
    confirmMsg('바꿀 문자열이 비어있습니다. 찾은 문자열이 삭제됩니다. 바꾸시겠습니까?', () =>
      replaceInEditFields(search, replacement));
    return;
  }
  if (subCnt === 0) return;
  replaceInEditFields(search, replacement);
}

// The caption area takes the height the window leaves it (page_layout.css).
// "높이-" makes it smaller, down to SUB_MIN_HEIGHT (or what the window has);
// "높이+" gives the room back, never more than the window has. The width
// stays between SUB_MIN_WIDTH and the window's width in the same way.
function subAreaRoom() {
  const div = $id('subs-div');
  const main = $id('main-div');
  const last = main.lastElementChild.getBoundingClientRect();
  const height = div.getBoundingClientRect().height;
  return { height, most: Math.max(0, height + main.getBoundingClientRect().bottom - last.bottom) };
}

function ResetSubWidth(delta) {
  const div = $id('subs-div');
  const most = Math.max(0, document.documentElement.clientWidth - 24);
  let width = div.getBoundingClientRect().width + delta;
  width = Math.min(Math.max(width, Math.min(SUB_MIN_WIDTH, most)), most);
  div.style.width = width + 'px';
}

function ResetSubHeight(delta) {
  const div = $id('subs-div');
  const room = subAreaRoom();
  const height = Math.min(Math.max(room.height + delta, Math.min(SUB_MIN_HEIGHT, room.most)), room.most);
  if (height >= room.most - 1) {
    div.style.flex = '';
    div.style.height = '';
  } else {
    div.style.flex = 'none';
    div.style.height = height + 'px';
  }
}

// A caption area made smaller stays within a window made smaller.
window.addEventListener('resize', () => {
  const div = $id('subs-div');
  if (div.style.height !== '') ResetSubHeight(0);
  if (div.style.width !== '') ResetSubWidth(0);
});

// ---------------------------------------------------------------------------
// Saving the corrected copy

function saveFailed(e) {
  if (e) console.error(e);
  alertMsg('저장중 오류가 발생하였습니다.');
  hideEl('savedata-pre-process');
}

async function SaveRes() {
  if (subCnt === 0) {
    alertMsg('저장할 데이터가 없습니다');
    return;
  }
  showEl('savedata-pre-process');
  if (window.ZarvoReview) ZarvoReview.finish();

  const payload = Array.from(document.getElementsByClassName('sub_input'), (el) => ({ idx: 0, value: el.value }));
  const form = new FormData();
  const workType = getWorkType();
  if (workType !== null) form.append('workType', workType);
  form.append('fname', getBareFilename());
  form.append('saveData', JSON.stringify(payload));

  let reply;
  try {
    const res = await nativeFetch('/saveData', { method: 'POST', body: form });
    if (!res.ok) throw new Error('save request failed with status ' + res.status);
    reply = JSON.parse(await res.text());
  } catch (e) {
    saveFailed(e);
    return;
  }
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) {
    saveFailed(new Error('save reply is not an object'));
    return;
  }

  if (reply.result === 'ERR') {
    saveFailed();
    return;
  }
  if (reply.result !== 'OK') {
    saveFailed(new Error('save reply without a result'));
    return;
  }

  const filename = String(reply.filename);
  const notice = $id('save-file-div');
  if (window.ZarvoSaveCopy && ZarvoSaveCopy.available()) {
    hideEl('savedata-pre-process');
    const saved = await ZarvoSaveCopy.saveCopy(filename, getBareFilename());
    if (saved.error) alertMsg('저장 중 오류가 발생하였습니다.');
    return;
  }
  notice.replaceChildren(
    document.createTextNode(filename + ' 파일로 저장되었습니다.'),
    document.createElement('br'),
    document.createTextNode('다운로드가 시작됩니다...'),
  );
  showEl('save-file-div');
  hideEl('savedata-pre-process');
  if (window.ZarvoReview) ZarvoReview.savedTo(filename);

  try {
    const res = await nativeFetch('/getResFile/' + encodeURIComponent(filename));
    const blob = await res.blob();
    const objectURL = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = objectURL;
    link.download = filename;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    // Some web views read the blob only after the click returns.
    setTimeout(() => URL.revokeObjectURL(objectURL), 60000);
    link.remove();
    notice.textContent = filename + ' 파일로 저장되었습니다.';
  } catch (e) {
    console.error('파일 다운로드 실패:', e);
    alertMsg('파일을 다운로드하는 중 오류가 발생했습니다.');
  }
}

// ---------------------------------------------------------------------------
// Saving and loading work

function SaveWork() {
  if (subCnt === 0) {
    alertMsg('저장할 내용이 없습니다. 먼저 작업을 시작해 주세요.');
    return;
  }
  const texts = captionTexts('edit').map((text) => (text === undefined ? '' : text));
  const json = JSON.stringify(texts);
  const bare = getBareFilename();
  const dot = bare.indexOf('.');
  const name = (dot >= 0 ? bare.substring(0, dot) : bare) + '_(작업저장).json';

  if (window.ZarvoSaveCopy && ZarvoSaveCopy.available()) {
    ZarvoSaveCopy.saveText(json, name, bare).then((saved) => {
      if (saved.error) alertMsg('저장 중 오류가 발생하였습니다.');
    });
    return;
  }
  const link = $id('tmp-link');
  link.href = 'data:application/json;charset=utf-8,' + encodeURIComponent(json);
  link.download = name;
  link.click();
}

function LoadWork() {
  if (subCnt === 0) {
    alertMsg('적용할 자막이 없습니다. 작업하던 자막 파일을 먼저 "파일 선택"으로 읽어 주십시오.');
    return;
  }
  const chooser = $id('load-work-file');
  chooser.value = '';
  chooser.click();
}

function onLoadWorkFileChange() {
  const chooser = $id('load-work-file');
  if (chooser.value === '' || !chooser.files || chooser.files.length === 0) return;
  const reader = new FileReader();
  reader.onload = () => {
    let work;
    try {
      work = JSON.parse(reader.result);
    } catch (e) {
      console.error(e);
      return;
    }
    if (memberCount(work) !== subCnt) {
      alertMsg('불러온 작업의 자막 개수와 현재 작업중인 자막의 개수가 다릅니다. 올바른 파일인지 확인 바랍니다.');
      return;
    }
    const values = [];
    for (let i = 0; i < subCnt; i++) values.push(String(memberAt(work, i)));
    setEditFields(values, 'load');
    alertMsg('작업 불러오기를 완료하였습니다.');
  };
  reader.onerror = () => console.error(reader.error);
  reader.readAsText(chooser.files[0], 'UTF-8');
}

// ---------------------------------------------------------------------------
// New work, quitting, and the service's helpers

function newWork() {
  confirmMsg('기존 작업이 초기화 됩니다. 정말 새로운 작업을 시작하시겠습니까?', resetWork);
}

// Back to no work, without asking: new work after "Yes", and an upload that
// came to nothing (no captions were shown, so nothing is lost).
function resetWork() {
  {
    const chooser = $id('upload-xml-file');
    chooser.disabled = false;
    chooser.value = '';
    $id('load-work-file').value = '';
    $id('subs-div').replaceChildren();
    hideEl('on-progress-msg');
    hideEl('save-file-div');
    hideEl('upluad-pre-process');
    hideEl('savedata-pre-process');
    setRadiosDisabled(false);
    if (window.ZarvoSpeller) ZarvoSpeller.reset();
    subCnt = 0;
    txtIdArray = [];
    if (window.ZarvoReview) ZarvoReview.reset();
    if (window.ZarvoFind) ZarvoFind.reset();
  }
}

function shutdown() {
  confirmMsg('Zarvo를 종료하시겠습니까?', () => {
    window.removeEventListener('beforeunload', beforeUnloadHandler);
    nativeFetch('/shutdown')
      .then(() => window.close())
      .catch((e) => console.error(e));
  });
}

function beforeUnloadHandler(e) {
  e.returnValue = BEFORE_UNLOAD_TEXT;
  return BEFORE_UNLOAD_TEXT;
}

function openHomepage() {
  nativeFetch('/openHomegage').catch(() => {});
}

function openWorkPath() {
  nativeFetch('/openWorkPath').catch(() => {});
}
