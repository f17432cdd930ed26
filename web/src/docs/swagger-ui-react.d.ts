// The parts of swagger-ui's React component that this app uses.
declare module 'swagger-ui-react' {
  import type { ComponentType } from 'react';

  export interface SwaggerUIProps {
    spec?: object;
    docExpansion?: 'list' | 'full' | 'none';
    defaultModelsExpandDepth?: number;
    defaultModelExpandDepth?: number;
    // Method signatures: the app's interceptors take narrower request and response types.
    requestInterceptor?(request: object): unknown;
    responseInterceptor?(response: object): unknown;
    onComplete?: () => void;
  }

  const SwaggerUI: ComponentType<SwaggerUIProps>;
  export default SwaggerUI;
}
