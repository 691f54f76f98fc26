// Entry point: wires every module, then starts the first backend calls.

import { initActions } from './actions';
import { syncConfig } from './config-sync';
import { initDialog } from './dialog';
import { hooks, refreshInfo } from './hooks';
import { initResults } from './results';
import { initTables } from './table';
import { refreshButtons } from './jobs';
import { initTabs, showTab } from './tabs';
import { initTheme } from './theme';
import { loadAbout } from './tabs/about';
import { initCompareTab, selectedPairIndexes } from './tabs/compare';
import { initConfigTab } from './tabs/config';
import { infoState, initInfoTab } from './tabs/info';
import { initParetoTab, paretoState } from './tabs/pareto';
import { initDBCompareTab } from './tabs/dbcompare';
import { loadHelp } from './tabs/help';
import { initScanTab } from './tabs/scan';
import { initSearchTab } from './tabs/search';
import { initSimilarTab } from './tabs/similar';

initDialog();
initActions();
initTheme();
initTabs();
initTables();
initResults();
initConfigTab();
initScanTab();
initCompareTab();
// The Info figures count the pairs selected in the Compare tab.
hooks.compareSelection = selectedPairIndexes;
initParetoTab();
initInfoTab();

// Read by the browser tests: the charts' state (bars and hit rectangles)
// cannot be read from the canvas, and the Compare tab's selection is stood in
// for where that tab is not under test.
(window as unknown as { dorvaneTest: unknown }).dorvaneTest = { paretoState, infoState, hooks };
initDBCompareTab();
initSearchTab();
initSimilarTab();

showTab('scan');
loadHelp();
loadAbout();
void syncConfig();
refreshInfo();
refreshButtons();
