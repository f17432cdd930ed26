import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { startCloudSessionKeys } from './account/cloudSessionKeys';
import { AppRouter } from './app/AppRouter';
import { RuntimeConfig } from './app/runtimeConfig';
import { startServersPoll } from './app/stores/servers';
import { RecentErrorsCapture } from './lib/recentErrors';
import './index.css';

// First, so that everything logged from the first render on is captured.
RecentErrorsCapture.install();
// The layout shows the running servers: their first read leaves before the first render, so
// its answer is on the way while the page paints.
startServersPoll();
if (RuntimeConfig.isCloud) startCloudSessionKeys();

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');
createRoot(root).render(
  <StrictMode>
    <AppRouter />
  </StrictMode>,
);
