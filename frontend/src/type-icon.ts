// The icon of a file's type where it has no picture: a video or picture that
// could not be decoded, a sound, a document, an archive, anything else. The
// type comes from the back end's kind for pictures and videos and from the
// name's extension for the rest. The markup is constant (no text of the
// file goes into it).

export type IconType = 'image' | 'video' | 'audio' | 'document' | 'archive' | 'other';

const AUDIO = new Set(['mp3', 'flac', 'wav', 'aac', 'm4a', 'ogg', 'oga', 'opus', 'wma', 'aif', 'aiff', 'alac', 'ape', 'mid', 'midi']);
const DOCUMENT = new Set([
  'pdf', 'doc', 'docx', 'odt', 'rtf', 'txt', 'md', 'xls', 'xlsx', 'ods', 'csv', 'ppt', 'pptx', 'odp', 'epub', 'html', 'htm', 'xml', 'json',
]);
const ARCHIVE = new Set(['zip', 'rar', '7z', 'tar', 'gz', 'tgz', 'bz2', 'xz', 'zst', 'lz', 'iso', 'dmg', 'cab']);

/** The icon type of `path`, given the back end's kind ("image", "video", "other" or unknown). */
export function iconType(path: string, kind: string): IconType {
  if (kind === 'image' || kind === 'video') return kind;
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (AUDIO.has(ext)) return 'audio';
  if (DOCUMENT.has(ext)) return 'document';
  if (ARCHIVE.has(ext)) return 'archive';
  return 'other';
}

/** What the icon stands for, for its title and for assistive technology. */
export const ICON_LABEL: Record<IconType, string> = {
  image: 'Picture',
  video: 'Video',
  audio: 'Sound',
  document: 'Document',
  archive: 'Archive',
  other: 'File',
};

// A page with a folded corner, and the sign of each type inside it; 24 units,
// drawn in the current text colour.
const PAGE = '<path d="M6 2.75h8.5l4.75 4.75v13.75H6z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><path d="M14.25 2.75v5h5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/>';
const SIGNS: Record<IconType, string> = {
  // A frame with a mountain, crossed out: the picture could not be shown.
  image:
    '<rect x="3" y="5" width="18" height="14" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M5.5 16.5l4.5-5 3.5 3.5 2-2 3 3.5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><path d="M4 20L20 4" stroke="currentColor" stroke-width="1.5"/>',
  // A film frame with a play triangle.
  video:
    '<rect x="3" y="5" width="18" height="14" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M10 9l5 3-5 3z" fill="currentColor"/>',
  // A note.
  audio: '<path d="M10 17.5V6.5l9-2v11" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><circle cx="7.75" cy="17.5" r="2.25" fill="currentColor"/><circle cx="16.75" cy="15.5" r="2.25" fill="currentColor"/>',
  // A page with lines.
  document: PAGE + '<path d="M8.75 12.5h7.5M8.75 15.5h7.5M8.75 18.5h4.5" stroke="currentColor" stroke-width="1.5"/>',
  // A page with a zip.
  archive: PAGE + '<path d="M11 3v2h1.5v2H11v2h1.5v2H11v2h1.5" fill="none" stroke="currentColor" stroke-width="1.4"/><rect x="10.25" y="14" width="3" height="3.5" rx=".5" fill="none" stroke="currentColor" stroke-width="1.4"/>',
  // A blank page.
  other: PAGE,
};

/** The icon's SVG markup at `size` pixels. */
export function typeIconSvg(type: IconType, size: number): string {
  return `<svg class="type-icon type-${type}" viewBox="0 0 24 24" width="${size}" height="${size}" aria-hidden="true" focusable="false">${SIGNS[type]}</svg>`;
}
