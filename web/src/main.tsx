import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';

// The router and layout mount here once they exist; until then the page stays empty.
createRoot(document.getElementById('root')!).render(<StrictMode />);
