// Which answers of overlapping loads of one view to draw. Loads are numbered
// in the order they are asked for; an answer is drawn unless the answer of a
// later load is already on screen. So an earlier answer never overwrites a
// later one, and a later load that is slow or fails never keeps the screen
// from being redrawn meanwhile: the reload after a change is drawn as soon as
// it arrives, even when a periodic refresh has been started since.
export const createLoadOrder = () => {
  let asked = 0;
  let drawn = 0;
  return {
    // The number of a load being asked for now.
    next: () => { asked += 1; return asked; },
    // Whether the answer of load `ticket` may be drawn; if so it counts as drawn.
    take: (ticket) => {
      if (ticket < drawn) return false;
      drawn = ticket;
      return true;
    },
  };
};
