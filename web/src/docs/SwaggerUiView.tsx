// The one module that loads swagger-ui, so its code forms one lazy chunk (its styles are
// part of the page's style sheet).
import { useMemo } from 'react';
import SwaggerUI, { type SwaggerUIProps } from 'swagger-ui-react';
import { jsonOnce } from './swaggerJsonOnce';

export type SwaggerUiViewProps = Omit<SwaggerUIProps, 'spec' | 'plugins'> & { spec: object };

const plugins = [jsonOnce];

export function SwaggerUiView({ spec, ...props }: SwaggerUiViewProps) {
  // Given as text: swagger-ui reads an object once on construction and again on update.
  const text = useMemo(() => JSON.stringify(spec), [spec]);
  return (
    <div className="swagger-host rounded-md bg-white text-black">
      <SwaggerUI {...props} spec={text} plugins={plugins} />
    </div>
  );
}
