// Help tab: the guide, rendered to HTML by the backend.

import { api } from '../bridge';
import { errText } from '../format';

export function loadHelp(): void {
  api.LoadHelp().then(
    (html: unknown) => {
      const box = document.getElementById('helpContent');
      // The backend renders Markdown with raw HTML suppressed, so this is
      // the one place where backend text becomes markup.
      if (box) box.innerHTML = typeof html === 'string' ? html : '';
    },
    (e) => {
      const box = document.getElementById('helpContent');
      if (box) box.textContent = 'Help could not be loaded: ' + errText(e);
    },
  );
}
