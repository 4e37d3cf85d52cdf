// The chat page's inline head script, built into its template: the theme
// before any of the page's styling, published for the diagram library's set-up.
import { applyStoredTheme } from '../../shared/theme.js';

window.__vornCollabTheme = applyStoredTheme();
