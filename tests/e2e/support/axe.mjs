// The accessibility check (axe-core) of a page, at rest: colours are measured
// with transitions and animations stopped at their end, never halfway through
// a toast's fade or a theme change, and the page moves again afterwards.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from './stack.mjs';

const AT_REST = '*, *::before, *::after { transition: none !important; animation: none !important; }';
const SERIOUS = new Set(['serious', 'critical']);
const MODERATE = new Set(['moderate', ...SERIOUS]);

// The findings as "rule: target (what fails)" lines: serious and critical
// ones, and with { moderate: true } moderate ones too (headings, landmarks).
export async function accessibilityFindings(page, { moderate = false } = {}) {
  const counted = moderate ? MODERATE : SERIOUS;
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) {
    // Evaluated by the browser's debugger rather than added as a script
    // element, which the pages' Content-Security-Policy refuses.
    await page.evaluate(readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8'));
  }
  const still = await page.addStyleTag({ content: AT_REST });
  try {
    const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations);
    return violations.filter((v) => counted.has(v.impact))
      .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} (${n.failureSummary.split('\n').slice(1).join(' ').trim()})`));
  } finally {
    await still.evaluate((el) => el.remove());
  }
}
