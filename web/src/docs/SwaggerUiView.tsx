// The one module that loads swagger-ui, so its code and its styles form one lazy chunk.
import { useMemo } from 'react';
import SwaggerUI, { type SwaggerUIProps } from 'swagger-ui-react';
import { jsonOnce } from './swaggerJsonOnce';
import './SwaggerUiView.css';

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
