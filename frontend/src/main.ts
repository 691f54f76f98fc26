// Entry point: wires every module, then starts the first backend calls.

import { initActions } from './actions';
import { syncConfig } from './config-sync';
import { initDialog } from './dialog';
import { initResults } from './results';
import { initTables } from './table';
import { refreshInfo } from './hooks';
import { refreshButtons } from './jobs';
import { initTabs, showTab } from './tabs';
import { initTheme } from './theme';
import { loadAbout } from './tabs/about';
import { initCompareTab } from './tabs/compare';
import { initConfigTab } from './tabs/config';
import { initDBCompareTab } from './tabs/dbcompare';
import { loadHelp } from './tabs/help';
import { initScanTab } from './tabs/scan';
import { initSearchTab } from './tabs/search';

initDialog();
initActions();
initTheme();
initTabs();
initTables();
initResults();
initConfigTab();
initScanTab();
initCompareTab();
initDBCompareTab();
initSearchTab();

showTab('scan');
loadHelp();
loadAbout();
void syncConfig();
refreshInfo();
refreshButtons();
