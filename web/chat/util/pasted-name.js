// The name a pasted file is uploaded under.
const pad = (n) => String(n).padStart(2, '0');

// Pasted screenshots come without a name of their own (the browser calls
// every one "image.png"): they get the date and time instead.
export function pastedName(file, now = new Date()) {
  const generic = !file.name || /^image\.[a-z0-9]+$/i.test(file.name);
  if (!generic) return file.name;
  const ext = (file.name && file.name.split('.').pop()) || (String(file.type).split('/')[1] || 'png').replace(/[^a-z0-9]/gi, '');
  return 'Pasted image ' + now.getFullYear() + '-' + pad(now.getMonth() + 1) + '-' + pad(now.getDate()) + ' ' +
    pad(now.getHours()) + '.' + pad(now.getMinutes()) + '.' + pad(now.getSeconds()) + '.' + ext;
}
