// The dashboard's inline head script, built into its template: the stored
// theme before any of the page's styling (dashboard.js wires the toggle later).
import { applyStoredTheme } from '../../shared/theme.js';
import { STORAGE_KEY } from '../theme.js';

applyStoredTheme(STORAGE_KEY);
