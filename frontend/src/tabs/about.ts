// About tab: version, program icon, and the support section's QR code.

import encodeQR from 'qr';
import { api } from '../bridge';

const PNG_DATA = 'data:image/png;base64,';

/** The project's address: the About tab's link and the content of its QR code. */
export const PROJECT_ADDRESS = 'https://dorvane.org';

/** The QR code of the project's address as SVG markup (black modules, no colours of the scheme). */
export function projectQR(): string {
  // Medium error correction survives a slightly blurred phone photo and
  // keeps the code at 25 modules, about 5 px each at 128 px.
  return encodeQR(PROJECT_ADDRESS, 'svg', { ecc: 'medium', border: 2 });
}

export function loadAbout(): void {
  const qr = document.getElementById('aboutQR');
  // The markup comes from the library for a fixed text, not from data.
  if (qr) qr.innerHTML = projectQR();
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
