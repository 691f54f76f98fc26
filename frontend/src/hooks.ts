// Page-wide functions that one tab defines and the shell or other tabs call
// by name. A tab registers its implementation when its module loads; until a
// tab that owns one exists, calling it does nothing.

export const hooks = {
  /** Reloads the Info figures (Info tab). */
  refreshInfo: (): void => {},
  /** Reloads the configuration editor unless it holds unsaved edits (Config tab). */
  refreshConfigEditor: (): void => {},
  /** Reloads the scan folder list for the root in the scan-root field (Scan tab). */
  refreshFolders: (): void => {},
  /** Tells the size view that its tab is shown (Size by folder tab). */
  paretoShown: (): void => {},
  /** Reads the quarantine listing again (Info tab). */
  quarantineShown: (): void => {},
  /**
   * The `Index` of every selected pair in the Compare tab's "Already in
   * database" list; the Info figures count them (Compare tab).
   */
  compareSelection: (): number[] => [],
};

/** Re-renders a tab when it is shown and after a window resize. */
export const tabRenderers: Record<string, () => void> = {};

export function refreshInfo(): void {
  hooks.refreshInfo();
}

export function refreshConfigEditor(): void {
  hooks.refreshConfigEditor();
}
