// Access to the application object behind the script bridge, typed.
//
// The shell injects `window.go.main.App` (one function per bound method) and
// `window.runtime.EventsOn` before this script runs. `Api` below lists every
// bound method of src/app/bindings.cpp with its arguments and its result
// record, and `BridgeEvents` every event with its values, so that a misspelt
// method, argument or field fails the type check instead of reading
// `undefined` at run time. Every tab calls the backend only through `api`
// and `on`.
//
// A method that is not bound, or a page opened without any backend, must not
// break the page: the call simply becomes a rejected promise that the caller
// reports like any other backend error.
//
// Lists inside records are typed `T[] | null`: the backend may send an empty
// list as null, so a reader has to go through `list()`.

// ---------------------------------------------------------------- records

/** What a picture request knows of a file. */
export interface MediaFacts {
  /** "image", "video" or "other". */
  Kind: string;
  Width: number;
  Height: number;
  /** Capture time as the file states it, or empty. */
  Taken: string;
  Camera: string;
  /** Seconds, videos only. */
  Duration: number;
  Size: number;
  /** Seconds since 1970. */
  ModTime: number;
}

/** `GetThumbnail` / `GetPreview`: the picture as a data address, or why there is none. */
export interface MediaAnswer {
  Path: string;
  /** "data:image/jpeg;base64,…" or empty. */
  Data: string;
  Width: number;
  Height: number;
  Facts: MediaFacts;
  /** "cannot preview: …" when the file has no picture to show. */
  Error: string;
  /** "stopped": the request was cancelled (CancelMedia) and is asked again when wanted. */
  Kind: 'done' | 'failed' | 'stopped';
}

/** A picture of a group of similar pictures. */
export interface SimilarFile {
  /** Names the file in `QuarantineSimilarFiles`; unique within one answer. */
  FileIndex: number;
  FilePath: string;
  FileSize: number;
  /** Seconds since 1970; 0 when not recorded. */
  ModTime: number;
  Created: number;
  Width: number;
  Height: number;
  /** Capture time as the file states it, or empty. */
  Taken: string;
  /** "JPEG", "PNG", … from the name. */
  Format: string;
  /** Bits from the group's best picture (the first file). */
  Distance: number;
}

export interface SimilarGroup {
  Files: SimilarFile[] | null;
}

/** `StartSimilarSearch`. */
export interface SimilarResult {
  /** What decides the status: refused, busy, failed and stopped searches bring no groups. */
  Kind: OutcomeKind;
  /** The summary, or why there are no groups ("Select…", "Another…", "Error: …", "…stopped…"). */
  Message: string;
  Groups: SimilarGroup[] | null;
  /** Pictures that could not be read, "path: reason". */
  Problems: string[] | null;
  Images: number;
  Decoded: number;
  Reused: number;
  Unreadable: number;
  ImagesPerSecond: number;
  Distance: number;
}

/** The configuration in force (`GetConfig`). */
export interface Config {
  ScanRoot: string;
  ValidExtensions: string[] | null;
  MinFileSize: number;
  HashChunkSize: number;
  HashScan: boolean;
  RootDBName: string;
  ExcludeFolders: string[] | null;
  DateTimeFormat: string;
  ReferenceFilesPerSec: number;
  ReferenceGBPerSec: number;
  ReferenceHashMBPerSec: number;
  HashWorkers: number;
  WalkWorkers: number;
  UITheme: string;
  /** null when the file has no such setting (counts as on). */
  VerifyFullHashBeforeDelete: boolean | null;
  /** What the red button of the result tabs does: "delete" or "quarantine". */
  DefaultDeleteAction: string;
  /** Largest size of the thumbnail cache on disk, MB (0 keeps none). */
  ThumbnailCacheMB: number;
  /** Folders whose files are never deleted, moved or replaced. */
  ReferenceFolders: string[] | null;
  /** Whether Similar images starts with "Rotated and mirrored" on. */
  SimilarTurns: boolean;
}

export interface ScanResult {
  /** "failed" when a folder could not be scanned or the index not written; the message then begins "Scan failed". */
  Kind: 'complete' | 'failed' | 'stopped' | 'refused';
  Message: string;
  /** The message without its error list (" | Errors: …"). */
  Summary: string;
  FilesPerSecond: number;
  GBPerSecond: number;
  Errors: string[] | null;
}

/** One indexed or compared file. */
export interface FileRecord {
  FileName: string;
  FilePath: string;
  FileSize: number;
  FileHash: string;
  /** Seconds since 1970-01-01 UTC, 0 when unknown. */
  FileCreated: number;
}

/** One pair of a compared file and a database copy of it. */
export interface DuplicateInfo {
  /** Position of the pair in the backend's kept list: what `DeleteFiles` and `GetInfoStats` name. */
  Index: number;
  Hash: string;
  NewFileName: string;
  NewFilePath: string;
  NewFileSize: number;
  ExistFileName: string;
  ExistFilePath: string;
  ExistFileSize: number;
}

export interface CompareResult {
  Kind: OutcomeKind;
  Message: string;
  Duplicates: DuplicateInfo[] | null;
  UniqueFiles: FileRecord[] | null;
  FilesPerSecond: number;
  GBPerSecond: number;
}

export interface DBDupeFile {
  /** Numbers every file of the result from 0: what `DeleteDBDupeFiles` names. */
  FileIndex: number;
  FileName: string;
  FilePath: string;
  FileSize: number;
  /** Seconds since 1970-01-01 UTC, 0 when unknown. */
  FileCreated: number;
  /** Local time in the configured layout, or empty. */
  FileCreatedStr: string;
  /**
   * The other paths of the same file (same device and inode) in this group:
   * the entry stands for all of them. Filled by a confirmation, else null.
   */
  HardLinks: string[] | null;
  /** Lies in a reference folder: never selected by a rule, never removed or replaced. */
  Reference?: boolean;
}

export interface DBDupeGroup {
  GroupIndex: number;
  Hash: string;
  FileSize: number;
  /** Every file was read whole and has the same SHA-256 hash. */
  Confirmed: boolean;
  Files: DBDupeFile[] | null;
}

export interface DBDupeResult {
  /** A confirmation that was stopped is "stopped" and still brings the groups it has. */
  Kind: OutcomeKind;
  Message: string;
  Groups: DBDupeGroup[] | null;
  FilesPerSecond: number;
}

export interface DBSearchResult {
  Index: number;
  FileName: string;
  FilePath: string;
  FileSize: number;
  FileSizeStr: string;
  /** Local time in the configured layout, or empty. */
  FileCreated: string;
  CreatedUnix: number;
}

export interface SearchResponse {
  Results: DBSearchResult[] | null;
  Total: number;
  Truncated: boolean;
  /** Non-empty when the search failed (invalid expression, unreadable database). */
  Error: string;
}

/** Paths with no copy in the index that stays, or why that is not known. */
export interface CopyCheck {
  WithoutCopy: string[] | null;
  Error: string;
}

/**
 * How an operation ended: done; done with problems (some items kept, a row not
 * updated); the request refused as a whole; stopped by the user; busy (another
 * operation or program holds what it needs); failed.
 */
export type OutcomeKind = 'done' | 'problems' | 'refused' | 'stopped' | 'busy' | 'failed';

/** Why a problem happened, for the page to decide by. */
export type ProblemCode =
  | 'Other'
  | 'NotFound'
  | 'Refused'
  | 'Stopped'
  | 'Locked'
  | 'Exists'
  | 'CrossDevice'
  | 'Unsupported'
  /** The file is no longer the one the decision was taken on. */
  | 'Changed'
  /** The copy it relies on changed, vanished, or is the same file. */
  | 'LastCopy'
  /** Its content is known to differ from the copy it relies on. */
  | 'Differs';

/** One problem of an operation; Path is empty when it concerns no file in particular. */
export interface ProblemRecord {
  Path: string;
  Code: ProblemCode;
  /** The reason without the path ("not deleted, the file changed since the scan"), else the whole text. */
  Detail: string;
}

/** The answer of an action that reports one sentence. */
export interface ActionResult {
  Kind: OutcomeKind;
  Message: string;
}

export interface DeleteResult {
  Kind: OutcomeKind;
  /** The summary followed by the problems. */
  Message: string;
  Summary: string;
  Problems: string[] | null;
  /** Exactly the paths removed from disk, spelled as they were sent. */
  Deleted: string[] | null;
  /** A replacement by links or clones: what each replaced path freed. */
  Replaced?: ReplacedFile[] | null;
  /** The problems as records, in the order of Problems. */
  ProblemRecords: ProblemRecord[] | null;
}

/** One copy replaced by a hard link to, or a clone of, the file that stays. */
export interface ReplacedFile {
  Path: string;
  Keeper: string;
  /** Bytes no longer stored twice. */
  FreedBytes: number;
  /** Clone only: bytes the system found different and left as they were. */
  RefusedBytes: number;
}

/** Why the scan root's volume cannot replace copies each way; empty where it can. */
export interface ReplacementSupport {
  Link: string;
  Clone: string;
}

/**
 * What replacing a selection would free, measured on disk: only bytes a copy
 * does not already share with a file that stays; a link frees nothing where
 * a name of the copy's file stays.
 */
export interface ReplacementGain {
  Link: number;
  Clone: number;
  /** Copies whose file keeps a name (the file that stays, or one elsewhere). */
  LinkedAlready: number;
  /** Copies whose storage is shared with a file that stays already. */
  SharedAlready: number;
}

/** An entry of the ignore list of DB duplicates, newest first. */
export interface IgnoredEntry {
  Id: number;
  /** Duplicate search: 'group', 'file'; Similar images: 'similar' (a group), 'picture'. */
  Kind: 'group' | 'file' | 'similar' | 'picture';
  /** The file, or the first file of the group. */
  Path: string;
  FileSize: number;
  Files: number;
  AddedAt: number;
  /** Its files changed or are gone from the index: it hides nothing now. */
  Stale: boolean;
}

export interface IgnoredListing {
  Entries: IgnoredEntry[] | null;
  Error: string;
}

/** One file held in the quarantine folder, newest first. */
export interface QuarantineItem {
  Id: number;
  OriginalPath: string;
  HeldPath: string;
  FileSize: number;
  /** Seconds since 1970-01-01 UTC. */
  QuarantinedAt: number;
  /** Local time in the configured layout. */
  QuarantinedAtStr: string;
}

export interface QuarantineListing {
  Items: QuarantineItem[] | null;
  Count: number;
  TotalSize: number;
  /** Non-empty when the index could not be read. */
  Error: string;
  /** Entries this look dropped because their held file was gone; said once. */
  Notices: string[] | null;
}

export interface QuarantineResult {
  Kind: OutcomeKind;
  Message: string;
  Summary: string;
  Problems: string[] | null;
  ProblemRecords: ProblemRecord[] | null;
  /** The ids handled. */
  Done: number[] | null;
}

/** What to do with a file whose name exists in the destination. */
export type CopyAction = 'skip' | 'rename' | 'overwrite';

export interface CopyResult {
  Copied: number;
  Moved: number;
  Skipped: number;
  Errors: string[] | null;
  /** Sources copied or moved, in processing order. */
  Done: string[] | null;
  /** A Stop ended the job before its last file (Errors says how many were left). */
  Stopped?: boolean;
}

export interface DirSizeEntry {
  Path: string;
  Name: string;
  FileCount: number;
  Size: number;
  SizeGB: number;
  Pct: number;
  CumPct: number;
  IsFile: boolean;
}

export interface ParetoResult {
  Entries: DirSizeEntry[] | null;
  TotalFiles: number;
  TotalSize: number;
  TotalSizeGB: number;
  ParentDir: string;
  /** "stopped": Stop came before the count's end; no entries, Message says so. */
  Kind: 'done' | 'stopped';
  Message: string;
}

export interface InfoStats {
  DBCount: number;
  DBSize: number;
  DBSizeGB: number;
  CompareCount: number;
  CompareSize: number;
  CompareSizeGB: number;
  DBDupeCount: number;
  DBDupeSize: number;
  DBDupeSizeGB: number;
  DBDupeGroups: number;
  SelectedCount: number;
  SelectedSize: number;
  SelectedSizeGB: number;
  ScanSpeed: string;
  CompareSpeed: string;
  DBDupeSpeed: string;
  DBExtensionStats: string;
  BenchEnumFiles: number;
  BenchEnumSpeed: string;
  BenchReadSpeed: string;
  BenchHashSpeed: string;
  BenchOptimalWorkers: number;
  BenchMessage: string;
}

export interface WorkerSpeed {
  Workers: number;
  SpeedMB: number;
}

export interface BenchmarkResult {
  EnumFiles: number;
  EnumDuration: number;
  EnumSpeed: number;
  ReadBytes: number;
  ReadDuration: number;
  ReadSpeedMB: number;
  HashBytes: number;
  HashDuration: number;
  HashSpeedMB: number;
  OptimalWorkers: number;
  Message: string;
  WorkerSpeeds: WorkerSpeed[] | null;
  /** "done", or why nothing was measured: "stopped", "busy", "failed" (no files to sample). */
  Kind: OutcomeKind;
}

// ---------------------------------------------------------------- methods

/**
 * Every bound method. Methods without a result resolve with null; those
 * whose backend error result is set (configuration, `GetDirSizePareto`)
 * reject with the error text.
 */
/** A folder of the page's own chooser. */
export interface FolderListing {
  Path: string;
  Parent: string;
  Folders: string[] | null;
  Files: string[] | null;
  /** A file's name when the path given was that file. */
  Selected: string;
}

export interface Api {
  // Scanning
  StartScan(folders: string[], removeMissing: boolean, hashNow: boolean): Promise<ScanResult>;
  /** Full paths of the root's subfolders in name order; null or empty when none or unreadable. */
  GetSubfolders(root: string): Promise<string[] | null>;
  // Copy and move
  /** The names of `paths` that already exist in `destination`. */
  CheckFileConflicts(paths: string[], destination: string): Promise<string[] | null>;
  /** dbPath: the index whose scan root receives rows for the files placed in it (a moved file's old row goes). */
  CopyFiles(paths: string[], destination: string, action: CopyAction, move: boolean, dbPath: string): Promise<CopyResult>;
  // Deletion
  /** paths: the file each number stands for; a number that names another file now (a newer search replaced the list) is not deleted. */
  DeleteDBDupeFiles(fileIndexes: number[], dbPath: string, paths: string[]): Promise<DeleteResult>;
  /** paths: the compared file of each pair, checked as above. */
  DeleteFiles(pairIndexes: number[], dbPath: string, paths: string[]): Promise<DeleteResult>;
  DeleteFilesByPaths(paths: string[], dbPath: string): Promise<DeleteResult>;
  /** Which of `paths` have no copy in the index that stays when all of them go (same size and partial hash, file present); nothing is read. */
  PathsWithoutCopy(paths: string[], dbPath: string): Promise<CopyCheck>;
  // Quarantine: like the three deletes above, but the files are moved into
  // the quarantine folder at the top of the scan root; `Deleted` lists them.
  QuarantineDBDupeFiles(fileIndexes: number[], dbPath: string, paths: string[]): Promise<DeleteResult>;
  QuarantineFiles(pairIndexes: number[], dbPath: string, paths: string[]): Promise<DeleteResult>;
  QuarantineFilesByPaths(paths: string[], dbPath: string): Promise<DeleteResult>;
  ListQuarantine(dbPath: string): Promise<QuarantineListing>;
  /** Replaces copies by hard links ("link") or clones ("clone"), with the checks of a delete. */
  ReplaceDBDupeFiles(fileIndexes: number[], dbPath: string, paths: string[], how: 'link' | 'clone'): Promise<DeleteResult>;
  ReplaceFiles(indexes: number[], dbPath: string, paths: string[], how: 'link' | 'clone'): Promise<DeleteResult>;
  GetReplacementSupport(dbPath: string): Promise<ReplacementSupport>;
  /** What replacing these files of the last duplicate search would free, by links and by clones. */
  MeasureReplacementGain(fileIndexes: number[], paths: string[]): Promise<ReplacementGain>;
  IgnoreDBGroup(paths: string[], dbPath: string): Promise<null>;
  IgnoreDBFile(path: string, dbPath: string): Promise<null>;
  /** Similar images: a group hidden while its pictures stay as they are; a picture left out of every group until it changes. */
  IgnoreSimilarGroup(paths: string[], dbPath: string): Promise<null>;
  IgnoreSimilarFile(path: string, dbPath: string): Promise<null>;
  ListIgnored(dbPath: string): Promise<IgnoredListing>;
  UnignoreEntries(ids: number[], dbPath: string): Promise<null>;
  /** Puts each held file back where it came from; never overwrites a file standing there. */
  RestoreFromQuarantine(ids: number[], dbPath: string): Promise<QuarantineResult>;
  DeleteFromQuarantine(ids: number[], dbPath: string): Promise<QuarantineResult>;
  // Finding
  StartCompare(dbPath: string, folder: string, includeSubfolders: boolean): Promise<CompareResult>;
  StartDBCompare(dbPath: string): Promise<DBDupeResult>;
  /**
   * Reads the files of the last duplicate search for `dbPath` whole and
   * answers with the true groups; their `FileIndex` numbers replace the
   * search's from then on.
   */
  ConfirmDBGroups(dbPath: string): Promise<DBDupeResult>;
  /**
   * Fingerprints the pictures of the index (only new or changed ones are
   * decoded) and groups those within `distance` bits (0–32) of their group's
   * best picture; "similar-progress" reports the pass. With `turns`, pictures
   * turned by a quarter or half turn and mirror images match too.
   */
  StartSimilarSearch(dbPath: string, distance: number, turns: boolean): Promise<SimilarResult>;
  /**
   * Moves pictures of the last similar groups into the quarantine, never
   * deleting; `paths` as for the deletes. A picture goes only while one of its
   * group stays unselected and on disk.
   */
  QuarantineSimilarFiles(fileIndexes: number[], dbPath: string, paths: string[]): Promise<DeleteResult>;
  // Operation control
  StopScan(): Promise<null>;
  StopCompare(): Promise<null>;
  StopDBCompare(): Promise<null>;
  StopConfirm(): Promise<null>;
  StopSimilarSearch(): Promise<null>;
  /** Stops the running copy, move, delete, quarantine move, restore or emptying after the file at hand. */
  StopFileJob(): Promise<null>;
  StopBenchmark(): Promise<null>;
  // Index database
  /** A message text; "Error…" when a file could not be removed. */
  DeleteAllDBs(): Promise<ActionResult>;
  // Search
  SearchDB(dbPath: string, query: string, regex: boolean): Promise<SearchResponse>;
  // Statistics
  /** `selection`: pair positions (`DuplicateInfo.Index`) of the last comparison. */
  GetInfoStats(selection: number[]): Promise<InfoStats>;
  SetScanAsReference(): Promise<ActionResult>;
  /** Sends "pareto-progress"; a stopped view rejects with a text beginning "Stopped:". */
  GetDirSizePareto(dbPath: string, folder: string, includeFiles: boolean): Promise<ParetoResult>;
  /** Stops the running size views; each then rejects as stopped. */
  StopDirSizePareto(): Promise<null>;
  // Export
  /**
   * The CSV or JSON text of a tab's last results (`kind`: dupes, compare,
   * search, sizes, quarantine; `dbPath` names the quarantine's index).
   */
  GetExportText(kind: ExportKind, format: ExportFormat, dbPath: string): Promise<string>;
  /** The same text saved where the desktop's save chooser says; the path, or '' when cancelled. */
  SaveExport(kind: ExportKind, format: ExportFormat, dbPath: string): Promise<string>;
  // Speed measurement
  RunBenchmark(folder: string): Promise<BenchmarkResult>;
  GetBenchmarkResult(): Promise<BenchmarkResult>;
  AutoTuneWorkers(folder: string): Promise<BenchmarkResult>;
  // Configuration
  /** null before start-up. */
  GetConfig(): Promise<Config | null>;
  GetConfigPath(): Promise<string>;
  /** What is wrong with the file in force, one line per key that fell back to its default; empty when nothing. */
  GetConfigNotices(): Promise<string[] | null>;
  WasConfigCreated(): Promise<boolean>;
  LoadConfigText(): Promise<string>;
  LoadDefaultConfigText(): Promise<string>;
  SaveConfigText(text: string): Promise<null>;
  SaveConfigFile(path: string, text: string): Promise<null>;
  LoadConfigFile(path: string): Promise<string>;
  SetTheme(theme: string): Promise<null>;
  SetVerifyBeforeDelete(on: boolean): Promise<null>;
  /** "delete" or "quarantine"; anything else is refused. */
  SetDefaultDeleteAction(action: string): Promise<null>;
  /** Adds the folder to the reference folders, or takes it out. */
  SetReferenceFolder(folder: string, on: boolean): Promise<null>;
  SetScanRoot(path: string): Promise<null>;
  // Desktop integration (pickers: call them through pick.ts)
  SelectFolder(): Promise<string>;
  SelectDBFile(): Promise<string>;
  SelectConfigFile(): Promise<string>;
  /** False in browser mode without a desktop: the page shows its own chooser. */
  HasDesktopPickers(): Promise<boolean>;
  /** One folder's subfolders and (for a filter) matching files, names only. */
  ListFolder(path: string, patterns: string): Promise<FolderListing>;
  /** The path when it was opened; empty on failure (the backend logs it). */
  OpenFile(path: string): Promise<string>;
  /** Empty on success, else the error text to show. */
  ShowInFolder(path: string): Promise<string>;
  FileExists(path: string): Promise<boolean>;
  GetVersion(): Promise<string>;
  /** A data address of the icon. */
  GetAboutIcon(): Promise<string>;
  // Pictures
  /**
   * A thumbnail (about 160 px) and the facts of an indexed or compared file;
   * rejected for a path outside those folders, with `..`, or through a link.
   * `ticket` names the request for `CancelMedia`.
   */
  GetThumbnail(path: string, ticket: string): Promise<MediaAnswer>;
  /** As `GetThumbnail`, the longer side at most `side` (160–1600) pixels. */
  GetPreview(path: string, side: number, ticket: string): Promise<MediaAnswer>;
  /** Requests the page no longer wants; they answer rejected ("Preview cancelled"). */
  CancelMedia(tickets: string[]): Promise<null>;
  // Help
  LoadHelp(): Promise<string>;
}

export type ExportKind = 'dupes' | 'compare' | 'search' | 'sizes' | 'quarantine';
export type ExportFormat = 'csv' | 'json';

export type MethodName = keyof Api;

// ---------------------------------------------------------------- events

/** Every event and its values, positionally. */
export interface BridgeEvents {
  'scan-progress': [phase: string, current: number, total: number, message: string];
  'compare-progress': [done: number, total: number];
  'dbcompare-progress': [done: number, total: number];
  'verify-progress': [done: number, total: number];
  /** Files a copy, move, removal, restore or emptying has handled. */
  'file-progress': [done: number, total: number];
  /** Index rows the size view has read of the folder's rows. */
  'pareto-progress': [done: number, total: number];
  'confirm-progress': [doneBytes: number, totalBytes: number, doneFiles: number, totalFiles: number];
  'benchmark-progress': [text: string];
  /** Pictures handled of all, and of them decoded of those that need it. */
  'similar-progress': [done: number, total: number, decoded: number, toDecode: number];
}

export type EventName = keyof BridgeEvents;

// ---------------------------------------------------------------- transport

type BridgeFn = (...args: unknown[]) => unknown;

interface BridgeWindow {
  go?: { main?: { App?: Record<string, BridgeFn | undefined> } };
  runtime?: { EventsOn?: (name: string, handler: (...args: any[]) => void) => unknown };
}

function bound(): Record<string, BridgeFn | undefined> | undefined {
  return (window as unknown as BridgeWindow).go?.main?.App;
}

function call(method: string, args: unknown[]): Promise<unknown> {
  const fn = bound()?.[method];
  if (typeof fn !== 'function') {
    return Promise.reject(new Error(`${method} is not available`));
  }
  try {
    // Wrapped so that a synchronous throw and a non-promise result behave
    // like the usual promise.
    return Promise.resolve(fn(...args));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** `api.Method(args…)` calls the bound method of that name. */
export const api: Api = new Proxy({} as Api, {
  get(_target, prop) {
    if (typeof prop !== 'string') return undefined;
    return (...args: unknown[]) => call(prop, args);
  },
});

/** Subscribes to a backend event; the handler gets its values positionally. */
export function on<E extends EventName>(name: E, handler: (...args: BridgeEvents[E]) => void): void {
  const events = (window as unknown as BridgeWindow).runtime?.EventsOn;
  if (typeof events === 'function') events(name, handler as (...args: any[]) => void);
}

/** A list from the backend: null or missing counts as empty. */
export function list<T>(v: T[] | null | undefined): T[] {
  return Array.isArray(v) ? v : [];
}
