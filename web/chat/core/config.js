// The base path under which the service is mounted (see shared/config.js).
import { readBasePath } from '../../shared/config.js';

export const BASE = readBasePath();
