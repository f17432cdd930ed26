import * as React from 'react';
import { joinClasses } from './joinClasses';

// A kit part that renders one element or primitive part with the kit's classes
// in front of the caller's, forwarding its ref and every other property.
export function styled<C extends React.ElementType>(
  component: C,
  classes: string,
  displayName: string,
) {
  const Part = React.forwardRef<React.ElementRef<C>, React.ComponentPropsWithoutRef<C>>(
    (props, ref) => {
      const { className, ...rest } = props as { className?: string };
      return React.createElement(component, {
        ...rest,
        ref,
        className: joinClasses(classes, className),
      });
    },
  );
  Part.displayName = displayName;
  return Part;
}
