// @ts-check
// Small DOM helpers every page uses.

export const byId = (id) => document.getElementById(id);

export const errorText = (err) => (err && err.message ? err.message : String(err));

export const logError = (what, err) => console.error(what, errorText(err));
