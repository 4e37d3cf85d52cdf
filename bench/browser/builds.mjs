// What the browser figures share: their command-line options, and the builds
// they compare, this build (VORN_BUILD_DIR) and with --previous DIR a previous
// one (DIR holds its vorn_assistance_ui and its router template
// nginx.conf.in), each on a local stack of its own.
import { existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

export function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
}

export const loadNow = () => loadavg().map((x) => x.toFixed(2)).join(' ');

// Prints the run's first line, then starts this build and the previous one
// with `start(name, stackOptions)`, adding each to `builds` as it is up (so
// that the caller stops what started even when a later start fails). A DIR
// without the binary ends the process with status 2.
export async function startBuilds(builds, { tool, title, previous, start }) {
  if (previous && !existsSync(join(previous, 'vorn_assistance_ui'))) {
    console.error(`${tool}: ${previous}/vorn_assistance_ui is missing`);
    process.exit(2);
  }
  console.log(`== ${title} ${new Date().toISOString()}, load average ${loadNow()}, build ${process.env.VORN_BUILD_DIR || 'build'}` +
    (previous ? `, previous ${previous}` : ''));
  builds.push(await start('this build', {}));
  if (previous) {
    builds.push(await start('previous', { uiBin: join(previous, 'vorn_assistance_ui'), nginxTemplate: join(previous, 'nginx.conf.in') }));
  }
}

// The builds in the order of one round: reversed every other round, so that
// neither always meets the other's after-effects.
export const inTurn = (builds, round) => (round % 2 ? [...builds].reverse() : builds);
