import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRouter } from './app/AppRouter';
import { RecentErrorsCapture } from './lib/recentErrors';
import './index.css';

// First, so that everything logged from the first render on is captured.
RecentErrorsCapture.install();

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');
createRoot(root).render(
  <StrictMode>
    <AppRouter />
  </StrictMode>,
);
