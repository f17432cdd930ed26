import * as React from 'react';
import { joinClasses } from './joinClasses';
import { styled } from './styled';

// The wrapper scrolls a table wider or taller than its box; everything the caller
// passes goes to the table element itself.
export const Table = React.forwardRef<HTMLTableElement, React.HTMLAttributes<HTMLTableElement>>(
  ({ className, ...props }, ref) => (
    <div className="relative w-full overflow-auto">
      <table
        ref={ref}
        className={joinClasses('w-full caption-bottom text-sm', className)}
        {...props}
      />
    </div>
  ),
);
Table.displayName = 'Table';

export const TableHeader = styled('thead', '[&_tr]:border-b', 'TableHeader');
export const TableBody = styled('tbody', '[&_tr:last-child]:border-0', 'TableBody');
export const TableFooter = styled(
  'tfoot',
  'border-t bg-muted/50 font-medium [&>tr]:last:border-b-0',
  'TableFooter',
);
export const TableRow = styled(
  'tr',
  'border-b transition-colors data-[state=selected]:bg-muted hover:bg-muted/50',
  'TableRow',
);
export const TableHead = styled(
  'th',
  'h-12 px-4 text-left align-middle font-medium text-muted-foreground [&:has([role=checkbox])]:pr-0',
  'TableHead',
);
export const TableCell = styled(
  'td',
  'p-4 align-middle [&:has([role=checkbox])]:pr-0',
  'TableCell',
);
export const TableCaption = styled('caption', 'mt-4 text-sm text-muted-foreground', 'TableCaption');
