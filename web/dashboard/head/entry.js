// The dashboard's inline head script, built into its template: the stored
// theme before any of the page's styling (dashboard.js wires the toggle later).
import { DASHBOARD_KEY, applyStoredTheme } from '../../shared/theme.js';

applyStoredTheme(DASHBOARD_KEY);
