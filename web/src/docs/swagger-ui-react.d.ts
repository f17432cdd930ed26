// The parts of swagger-ui's React component that this app uses.
declare module 'swagger-ui-react' {
  import type { ComponentType } from 'react';

  export interface SwaggerSystem {
    specSelectors: { specStr(): string };
    specActions: { updateJsonSpec(spec: object): unknown };
    errActions: { clear(filter: { source: string }): unknown };
  }

  export type SwaggerPlugin = () => {
    statePlugins: {
      spec: {
        wrapActions: {
          parseToJson: (
            parse: (text?: string) => unknown,
            system: SwaggerSystem,
          ) => (text?: string) => unknown;
        };
      };
    };
  };

  export interface SwaggerUIProps {
    spec?: object | string;
    docExpansion?: 'list' | 'full' | 'none';
    defaultModelsExpandDepth?: number;
    defaultModelExpandDepth?: number;
    // Method signatures: the app's interceptors take narrower request and response types.
    requestInterceptor?(request: object): unknown;
    responseInterceptor?(response: object): unknown;
    onComplete?: () => void;
    plugins?: SwaggerPlugin[];
  }

  const SwaggerUI: ComponentType<SwaggerUIProps>;
  export default SwaggerUI;
}
