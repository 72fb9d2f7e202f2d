// The one shared queue of clips that still need a thumbnail.
export const thumbQueue = [];
