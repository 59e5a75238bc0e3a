// ConfirmBox: a modal question with "Yes" and "No", built by ZarvoDialog
// (util/dialog.js). The answer reaches the caller only through the callbacks;
// only the two buttons close the box (Enter presses the focused one, Escape "No").
class ConfirmBox {
  constructor(title, message, onYes, onNo) {
    this.title = title;
    this.message = message;
    this.onYes = typeof onYes === 'function' ? onYes : null;
    this.onNo = typeof onNo === 'function' ? onNo : null;
    this.overlay = null;
  }

  static Open(title, message, onYes, onNo) {
    new ConfirmBox(title, message, onYes, onNo).Show();
  }

  Show() {
    if (this.overlay) return;
    const dialog = ZarvoDialog.open({
      kind: 'confirmbox',
      title: this.title,
      message: this.message,
      buttons: [
        { label: ConfirmBox.YES_LABEL, className: 'yes', onPress: this.onYes },
        { label: ConfirmBox.NO_LABEL, className: 'no', onPress: this.onNo },
      ],
      onClose: () => {
        this.overlay = null;
        this.dialog = null;
      },
    });
    this.dialog = dialog;
    this.overlay = dialog.overlay;
    this.wireDrag(dialog.overlay, dialog.box, dialog.titlebar);
  }

  Close() {
    if (this.dialog) this.dialog.close();
  }

  // The box is moved by absolute position and kept inside the page body,
  // measured by the size the box had when the drag began.
  wireDrag(overlay, box, titlebar) {
    titlebar.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const rect = box.getBoundingClientRect();
      const offsetX = e.clientX - rect.left;
      const offsetY = e.clientY - rect.top;
      const boxWidth = rect.width;
      const boxHeight = rect.height;
      overlay.style.justifyContent = 'flex-start';
      overlay.style.alignItems = 'flex-start';
      box.style.position = 'absolute';
      box.style.left = rect.left + 'px';
      box.style.top = rect.top + 'px';

      const onMove = (ev) => {
        let left = ev.clientX - offsetX;
        let top = ev.clientY - offsetY;
        if (left < 0) left = 0;
        if (top < 0) top = 0;
        const bodyWidth = document.body.clientWidth;
        const bodyHeight = document.body.clientHeight;
        if (left + boxWidth > bodyWidth) left = bodyWidth - boxWidth;
        if (top + boxHeight > bodyHeight) top = bodyHeight - boxHeight;
        box.style.left = left + 'px';
        box.style.top = top + 'px';
      };
      const onUp = () => {
        document.removeEventListener('mousemove', onMove);
        document.removeEventListener('mouseup', onUp);
      };
      document.addEventListener('mousemove', onMove);
      document.addEventListener('mouseup', onUp);
    });
  }
}
ConfirmBox.YES_LABEL = '예';
ConfirmBox.NO_LABEL = '아니요';
window.ConfirmBox = ConfirmBox;
