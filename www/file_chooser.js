// The subtitle file chooser in Korean. The web view draws a file input's
// button and its "no file" text in its own language, which is English where
// no Korean translation is installed. The input stays where it is, with its
// id, and keeps the keyboard focus and the change event; it is only hidden
// from sight behind a Korean button (its label, so a click opens the same
// file dialog) and a line naming the chosen file.
(function () {
  'use strict';

  const NO_FILE = '선택된 파일 없음';

  function build() {
    const input = document.getElementById('upload-xml-file');
    if (!input || document.getElementById('upload-file-button')) return;
    const button = document.createElement('label');
    button.id = 'upload-file-button';
    button.className = 'btn';
    button.htmlFor = input.id;
    button.textContent = '파일 선택';
    const name = document.createElement('span');
    name.id = 'upload-file-name';
    input.classList.add('zf-input');
    input.after(button, name);

    const show = () => {
      const file = input.files && input.files.length > 0 ? input.files[0] : null;
      name.textContent = file ? file.name : NO_FILE;
      name.title = file ? file.name : '';
      button.classList.toggle('disabled', input.disabled);
    };
    input.addEventListener('change', show);
    // The page empties and locks the input by setting `value` and `disabled`,
    // which no event reports: the line follows those two properties.
    for (const prop of ['value', 'disabled']) {
      const own = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, prop);
      Object.defineProperty(input, prop, {
        configurable: true,
        get() {
          return own.get.call(this);
        },
        set(v) {
          own.set.call(this, v);
          show();
        },
      });
    }
    show();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', build);
  else build();
})();
