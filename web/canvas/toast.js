// A short notice at the bottom of the window; type "success" or "error".
import { createSlidingToaster } from '../shared/toast.js';

export const showToast = createSlidingToaster(() => document.body);
