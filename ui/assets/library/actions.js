// Actions on clips, through the data source.
import { toast } from "../shared/index.js";

export async function toggleFavorite(source, clip) {
  if (!clip || !source.favorite) return;
  try {
    await source.favorite([clip.id], !clip.favorite);
  } catch (error) {
    toast(error.message, { warning: true });
  }
}

export async function removeClips(source, ids) {
  try {
    return await source.remove(ids);
  } catch (error) {
    toast(error.message, { warning: true });
    return null;
  }
}
