// A short notice at the bottom of the window; type "success" or "error".
import { createSlidingToaster } from '../../shared/toast.js';
import { layerRoot } from './dom.js';

export const showToast = createSlidingToaster(layerRoot);
