/*
 * The registry of image-display windows of the UI thread, standing in for a window hook that all
 * displays share: while at least one display is registered it watches the displays and their
 * ancestors for moves and show/hide changes and the application for activation changes, and
 * posts kDisplay::WM_DISPLAY_STATE and kDisplay::WM_APP_ACTIVE to the displays concerned.
 */
#ifndef VEXAL_DISPLAYHOOK_H
#define VEXAL_DISPLAYHOOK_H

class kDisplay;

/** Adds a display; the first one installs the watcher. */
void kDisplay_RegisterWindow(kDisplay* display);
/** Removes every entry of a display; the last one removes the watcher. */
void kDisplay_UnregisterWindow(kDisplay* display);
/** Watches the display's current ancestors (after it was given another parent). */
void kDisplay_WatchAncestors(kDisplay* display);

#endif
