import { lazy } from 'react';

// swagger-ui is the largest chunk of the documentation: its import starts as soon as a
// module that shows it loads, beside the fetch of the document rather than before it.
const chunk = import('./SwaggerUiView');

export const LazySwaggerUiView = lazy(() =>
  chunk.then((module) => ({ default: module.SwaggerUiView })),
);
