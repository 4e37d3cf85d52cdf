// The canvas page's inline head script, built into its template: the theme
// before any of the page's styling.
import { applyStoredTheme } from '../../shared/theme.js';

applyStoredTheme();
