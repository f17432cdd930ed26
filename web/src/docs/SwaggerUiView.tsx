// The one module that loads swagger-ui, so its code forms one lazy chunk (its styles are
// part of the page's style sheet).
import SwaggerUI, { type SwaggerUIProps } from 'swagger-ui-react';

export function SwaggerUiView(props: SwaggerUIProps) {
  return (
    <div className="swagger-host rounded-md bg-white text-black">
      <SwaggerUI {...props} />
    </div>
  );
}
