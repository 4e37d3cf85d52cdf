// @ts-check
// What a diagram's own text may not do: restyle anything. Mermaid reads
// configuration from the text itself (`%%{init: …}%%` directives and a
// `---` front matter block), and its style keys end up in a <style> element
// that applies to the whole page. Three layers keep a diagram in its box:
// the style directives are taken out of the source before Mermaid sees it,
// Mermaid is told that no diagram may set those keys, and the drawn SVG's
// style sheet loses every rule that could move or lift it. The container's
// paint containment (page style sheets) catches whatever still slips by.

// Configuration keys a diagram may never set. Mermaid's own secure keys come
// first; the rest carry CSS or fonts into the page.
export const SECURE_MERMAID_KEYS = Object.freeze([
  'secure', 'securityLevel', 'startOnLoad', 'maxTextSize', 'suppressErrorRendering', 'maxEdges',
  'theme', 'themeCSS', 'themeVariables', 'darkMode', 'fontFamily', 'altFontFamily', 'htmlLabels',
]);

// Text in a directive or front matter that marks it as styling, however it is
// spelled: key names (also escaped, as JSON and YAML allow), CSS functions.
const STYLING = /theme|font|css|style|url\s*\(|expression\s*\(|@import|\\/i;

// `%%{ … }%%`, or an unclosed `%%{` to the end: Mermaid reads both.
const DIRECTIVE = /%%\{[\s\S]*?(?:\}%%|$)/g;
// Front matter: a first line of three dashes up to the next such line (or the end).
const FRONT_MATTER = /^\s*---[ \t]*\r?\n[\s\S]*?(?:\r?\n[ \t]*---[ \t]*(?:\r?\n|$)|$)/;

// The diagram source without the directives and front matter that would
// restyle it; any other directive stays.
export const stripStyleDirectives = (source) => {
  let text = String(source);
  const front = FRONT_MATTER.exec(text);
  if (front && STYLING.test(front[0])) text = text.slice(front[0].length);
  return text.replace(DIRECTIVE, (directive) => (STYLING.test(directive) ? '' : directive));
};

// CSS properties that place a box, stack it or reach outside the page.
const MOVING = /^(position|inset(-.*)?|top|right|bottom|left|z-index|translate|transform|float|margin(-.*)?|width|height|min-.*|max-.*|content|behavior|-moz-binding)$/i;
const REMOTE = /url\s*\(\s*(?!['"]?#)|image-set|@import/i;

// Every selector of the rule starts at the diagram's own element (ids are
// `mermaid-<n>-svg`), so it can reach only the diagram and what is inside it.
const scopedTo = (selector, id) => {
  const own = new RegExp(`^#${id}(?![\\w-])`);
  return selector.split(',').every((part) => own.test(part.trim()));
};

// One style rule's text without the declarations that move or fetch, or ''
// when it is not scoped to the diagram or nothing harmless is left. Only the
// rule's own declarations are written back: a nested rule could name an
// element outside the diagram (`body:has(&)`).
const cleanRule = (rule, id) => {
  if (!rule.selectorText || !scopedTo(rule.selectorText, id)) return '';
  const style = rule.style;
  for (const name of [...style]) {
    if (MOVING.test(name) || REMOTE.test(style.getPropertyValue(name))) style.removeProperty(name);
  }
  return style.length ? `${rule.selectorText} { ${style.cssText} }` : '';
};

// A drawn diagram's style sheet text, kept to rules that only colour and
// shape the diagram under its own id. At-rules (@import, @font-face, media
// queries, keyframes) go whole; without a CSS parser nothing is kept.
export const cleanDiagramCss = (css, id) => {
  if (typeof CSSStyleSheet !== 'function') return '';
  const sheet = new CSSStyleSheet();
  try {
    sheet.replaceSync(String(css));
  } catch {
    return '';
  }
  return [...sheet.cssRules].filter((rule) => rule.type === 1).map((rule) => cleanRule(rule, id)).filter(Boolean).join('\n');
};

// Cleans every <style> inside a sanitised diagram, in place; the SVG's own
// style attribute, which Mermaid sets to a max-width, may only size it.
export const containDiagramSvg = (root, id) => {
  for (const style of root.querySelectorAll('style')) style.textContent = cleanDiagramCss(style.textContent, id);
  for (const el of root.querySelectorAll('[style]')) {
    for (const name of [...el.style]) {
      const sizing = el.tagName.toLowerCase() === 'svg' && /^max-width$/i.test(name);
      if (!sizing && (MOVING.test(name) || REMOTE.test(el.style.getPropertyValue(name)))) el.style.removeProperty(name);
    }
  }
};
