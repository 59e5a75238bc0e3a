// ProgressDialog: the page's one progress dialog, a bar with counts or a
// spinner over a transparent layer that blocks the page. Its elements are
// made once; a second dialog object binds to the same elements.
class ProgressDialog {
  constructor() {
    this.currValue = 0;
    this.maxValue = 0;
    if (!document.getElementById('progress-dialog')) {
      ProgressDialog.createElements();
    }
    this.background = document.getElementById('progress-screen-background');
    this.dialog = document.getElementById('progress-dialog');
    this.title = document.getElementById('progress-dialog-title');
    this.modeContainer = document.getElementById('progress-mode-container');
    this.bar = document.getElementById('progress-bar-inner');
    this.currEl = document.getElementById('progress-curr-value');
    this.maxEl = document.getElementById('progress-max-value');
    this.loading = document.getElementById('progress-dialog-loading');
  }

  static createElements() {
    const make = (tag, id, className, text) => {
      const el = document.createElement(tag);
      if (id) el.id = id;
      if (className) el.className = className;
      if (text !== undefined) el.textContent = text;
      return el;
    };
    const background = make('div', 'progress-screen-background', 'progress-screen-background');
    const dialog = make('div', 'progress-dialog', 'progress-dialog');
    const title = make('div', 'progress-dialog-title', 'progress-dialog-title', 'Working Progress');
    const modeContainer = make('div', 'progress-mode-container');
    const barBox = make('div', 'progress-dialog-bar', 'progress-bar-box');
    barBox.appendChild(make('div', 'progress-bar-inner', 'progress-bar-inner'));
    const valueDiv = make('div', 'progress-dialog-value-div');
    valueDiv.appendChild(make('span', 'progress-curr-value', null, '0'));
    valueDiv.appendChild(document.createTextNode(' / '));
    valueDiv.appendChild(make('span', 'progress-max-value', null, '100'));
    modeContainer.appendChild(barBox);
    modeContainer.appendChild(valueDiv);
    const loading = make('div', 'progress-dialog-loading', 'loading-spinner-container');
    loading.appendChild(make('div', null, 'modern-spinner'));
    dialog.appendChild(title);
    dialog.appendChild(modeContainer);
    dialog.appendChild(loading);
    document.body.appendChild(background);
    document.body.appendChild(dialog);
  }

  show() {
    this.background.style.display = 'block';
    this.dialog.style.display = 'block';
  }

  setBar(percent) {
    this.bar.style.width = percent + '%';
  }

  Progress(curr, max, title = 'Processing...') {
    this.show();
    this.currValue = curr;
    this.maxValue = max;
    this.currEl.textContent = String(curr);
    this.maxEl.textContent = String(max);
    this.setBar(0);
    this.SetTitle(title);
    this.SetProgressMode();
  }

  Loading(title = 'Please wait...') {
    this.show();
    this.SetTitle(title);
    this.SetLoadingMode();
  }

  Close() {
    this.background.style.display = 'none';
    this.dialog.style.display = 'none';
  }

  IsOpen() {
    return this.dialog.style.display === 'block';
  }

  SetTitle(title) {
    this.title.textContent = title;
  }

  SetValue(val) {
    if (val > this.maxValue) val = this.maxValue;
    this.currValue = val;
    this.currEl.textContent = String(val);
    this.setBar(this.maxValue > 0 ? (val / this.maxValue) * 100 : 0);
  }

  SetMax(val) {
    this.maxValue = val;
    this.maxEl.textContent = String(val);
    if (val > 0) this.setBar((this.currValue / val) * 100);
  }

  SetProgressMode() {
    this.modeContainer.style.display = 'block';
    this.loading.style.display = 'none';
  }

  SetLoadingMode() {
    this.modeContainer.style.display = 'none';
    this.loading.style.display = 'flex';
  }

  CheckAndClose() {
    if (this.IsOpen()) this.Close();
  }
}
window.ProgressDialog = ProgressDialog;
