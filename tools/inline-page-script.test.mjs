import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inlineScript, MARKER } from './inline-page-script.mjs';

test('the marker becomes the inline script; scripts the page could not carry are refused', () => {
  assert.equal(inlineScript(`<head>${MARKER}</head>`, 'run();\n\n'), '<head><script>\nrun();\n</script></head>');
  const refused = [
    ['<head></head>', 'x', /exactly one/],
    [`${MARKER}${MARKER}`, 'x', /exactly one/],
    [MARKER, 'const a = "{{ base_path }}";', /placeholder/],
    [MARKER, 'const a = "</SCRIPT>";', /end of a script/],
    [MARKER, 'const a = "<!--";', /end of a script/],
  ];
  for (const [template, script, error] of refused) assert.throws(() => inlineScript(template, script), error, script);
});
