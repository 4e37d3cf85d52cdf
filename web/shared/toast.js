// Short notices that leave by themselves. Each page keeps its own look:
// `root()` is where they go, `fill(el, text, kind)` gives one its class and
// content, `show(el)` / `hide(el)` its entrance and exit.
export const createToaster = ({ root, fill, show = () => {}, hide = () => {}, visibleMs, leaveMs }) =>
  (text, kind) => {
    const parent = root();
    if (!parent) return;
    const el = document.createElement('div');
    el.setAttribute('role', kind === 'error' || kind === 'danger' ? 'alert' : 'status');
    fill(el, String(text), kind);
    parent.appendChild(el);
    show(el);
    setTimeout(() => {
      hide(el);
      setTimeout(() => el.remove(), leaveMs);
    }, visibleMs);
  };
