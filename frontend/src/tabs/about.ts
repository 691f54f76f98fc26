// About tab: version and program icon.

import { api } from '../bridge';

const PNG_DATA = 'data:image/png;base64,';

export function loadAbout(): void {
  api.GetVersion().then(
    (v: unknown) => {
      const e = document.getElementById('aboutVersion');
      if (e) e.textContent = typeof v === 'string' ? v : '';
    },
    () => {},
  );
  api.GetAboutIcon().then(
    (src: unknown) => {
      const img = document.getElementById('aboutIcon') as HTMLImageElement | null;
      // Only an inline PNG is accepted, so nothing can be fetched from elsewhere.
      if (img && typeof src === 'string' && src.startsWith(PNG_DATA)) img.src = src;
    },
    () => {},
  );
}
