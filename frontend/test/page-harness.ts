// The whole page plus access to its modules, for the browser tests of the
// shell's functions (job control, progress, status lines, dialogs,
// configuration sync). Built only by the tests.
import '../src/main';
import * as configSync from '../src/config-sync';
import * as dialog from '../src/dialog';
import * as format from '../src/format';
import * as hooks from '../src/hooks';
import * as jobs from '../src/jobs';
import * as matcher from '../src/matcher';
import * as progress from '../src/progress';
import * as results from '../src/results';
import * as status from '../src/status';
import * as table from '../src/table';
import * as tabs from '../src/tabs';
import * as theme from '../src/theme';

(window as unknown as { dv: unknown }).dv = {
  configSync,
  dialog,
  format,
  hooks,
  jobs,
  matcher,
  progress,
  results,
  status,
  table,
  tabs,
  theme,
};
