import * as ToggleGroupPrimitive from '@radix-ui/react-toggle-group';
import { render, screen, within } from '@testing-library/react';
import * as React from 'react';
import { describe, expect, it } from 'vitest';
import * as kit from '.';
import {
  Badge,
  Button,
  Dialog,
  DialogContent,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  ToggleGroup,
  ToggleGroupItem,
  joinClasses,
} from '.';

const classesOf = (el: Element) => el.className.split(' ');

describe('joinClasses', () => {
  it.each([
    [
      'flattens texts, numbers, arrays and objects',
      ['a', 1, ['b', ['c']], { d: true, e: false }],
      'a 1 b c d',
    ],
    ['drops falsy inputs', ['a', false, null, undefined, 0, ''], 'a'],
    ['a later class wins over one for the same property', ['p-6', 'p-0'], 'p-0'],
    ['a broader class removes its parts', ['pt-2', 'p-0'], 'p-0'],
    ['a narrower class leaves the broader one', ['p-6', 'pt-0'], 'p-6 pt-0'],
    [
      'variants only conflict under the same prefix',
      ['max-w-lg', 'sm:max-w-md'],
      'max-w-lg sm:max-w-md',
    ],
    ['opacity suffixes are one colour', ['bg-primary', 'bg-destructive/90'], 'bg-destructive/90'],
    ['unknown classes stay in order', ['foo', 'h-9', 'bar', 'h-8'], 'foo bar h-8'],
  ])('%s', (_, inputs, expected) => {
    expect(joinClasses(...(inputs as Parameters<typeof joinClasses>))).toBe(expected);
  });
});

describe('variants and caller classes', () => {
  it('a caller class replaces the kit class of the same property', () => {
    render(
      <Button size="sm" className="h-8">
        Go
      </Button>,
    );
    const cls = classesOf(screen.getByRole('button'));
    expect(cls).toContain('h-8');
    expect(cls).not.toContain('h-9');
    expect(cls).toContain('px-3');
  });

  it('a ghost button has no background until hovered', () => {
    render(<Button variant="ghost">Go</Button>);
    const backgrounds = classesOf(screen.getByRole('button')).filter((c) => /(^|:)bg-/.test(c));
    expect(backgrounds).toEqual(['hover:bg-accent']);
  });

  it('asChild renders the child element with the button classes', () => {
    render(
      <Button asChild variant="outline">
        <a href="/docs">Docs</a>
      </Button>,
    );
    expect(screen.queryByRole('button')).toBeNull();
    const link = screen.getByRole('link', { name: 'Docs' });
    expect(link).toHaveAttribute('href', '/docs');
    expect(classesOf(link)).toEqual(
      expect.arrayContaining(['inline-flex', 'rounded-md', 'border-input', 'h-10', 'px-4']),
    );
  });

  it('a null variant adds nothing, an absent one takes the default', () => {
    const { container } = render(
      <>
        <Badge variant={null}>a</Badge>
        <Badge>b</Badge>
      </>,
    );
    const [withNull, withDefault] = Array.from(container.children);
    expect(withNull.className).not.toMatch(/bg-|border-transparent/);
    expect(withDefault.className).toContain(
      'border-transparent bg-primary text-primary-foreground',
    );
  });

  it('Input keeps its type and uses larger text below md', () => {
    render(<Input type="email" aria-label="mail" />);
    const input = screen.getByLabelText('mail');
    expect(input).toHaveAttribute('type', 'email');
    expect(classesOf(input)).toEqual(expect.arrayContaining(['text-base', 'md:text-sm']));
  });
});

describe('DialogContent', () => {
  const openDialog = (className?: string) =>
    render(
      <Dialog open>
        <DialogContent className={className} aria-describedby={undefined}>
          <DialogTitle>Title</DialogTitle>
          <p>body</p>
        </DialogContent>
      </Dialog>,
    );

  it.each([
    [
      'max-w-md gap-0 p-0 overflow-hidden sm:rounded-xl',
      ['max-w-md', 'gap-0', 'p-0', 'overflow-hidden', 'sm:rounded-xl'],
      ['max-w-lg', 'gap-4', 'p-6', 'sm:rounded-lg'],
    ],
    ['sm:max-w-md', ['max-w-lg', 'sm:max-w-md', 'p-6'], []],
  ])('with %j', (className, present, absent) => {
    openDialog(className);
    const cls = classesOf(screen.getByRole('dialog'));
    expect(cls).toEqual(expect.arrayContaining(present));
    for (const c of absent) expect(cls).not.toContain(c);
  });

  it('has exactly one close button, last, named "Close"', () => {
    openDialog();
    const dialog = screen.getByRole('dialog');
    const buttons = within(dialog).getAllByRole('button');
    expect(buttons).toHaveLength(1);
    expect(buttons[0]).toHaveAccessibleName('Close');
    expect(dialog.lastElementChild).toBe(buttons[0]);
  });
});

describe('ToggleGroupItem size', () => {
  it.each([
    ['inside a sm group', 'sm', undefined, 'h-9 px-2.5 min-w-9'],
    ['with its own size in a sm group', 'sm', 'lg', 'h-11 px-5 min-w-11'],
    ['inside a group without size', undefined, undefined, 'h-10 px-3 min-w-10'],
  ] as const)('%s', (_, groupSize, itemSize, expected) => {
    render(
      <ToggleGroup type="single" size={groupSize}>
        <ToggleGroupItem value="a" size={itemSize}>
          A
        </ToggleGroupItem>
      </ToggleGroup>,
    );
    expect(screen.getByRole('radio').className).toContain(expected);
  });

  it('outside any kit group uses the default size', () => {
    // The primitive item needs the primitive root, but not the kit's group around it.
    render(
      <ToggleGroupPrimitive.Root type="multiple">
        <ToggleGroupItem value="a">A</ToggleGroupItem>
      </ToggleGroupPrimitive.Root>,
    );
    expect(screen.getByRole('button').className).toContain('h-10 px-3 min-w-10');
  });
});

describe('popups', () => {
  it('an inset menu item gets pl-8 after its px-2', () => {
    render(
      <DropdownMenu open>
        <DropdownMenuTrigger>menu</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem inset>Item</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    const cls = classesOf(screen.getByRole('menuitem'));
    expect(cls.indexOf('pl-8')).toBeGreaterThan(cls.indexOf('px-2'));
  });

  it.each([
    ['popper', true],
    ['item-aligned', false],
  ] as const)('SelectContent in %s position', (position, popper) => {
    render(
      <Select open value="a">
        <SelectTrigger aria-label="pick">
          <SelectValue />
        </SelectTrigger>
        <SelectContent position={position}>
          <SelectItem value="a">A</SelectItem>
        </SelectContent>
      </Select>,
    );
    const listbox = screen.getByRole('listbox');
    const viewport = listbox.querySelector('[data-radix-select-viewport]')!;
    expect(listbox.className.includes('data-[side=bottom]:translate-y-1')).toBe(popper);
    expect(viewport.className.includes('min-w-[var(--radix-select-trigger-width)]')).toBe(popper);
  });
});

describe('display names and refs', () => {
  it('every part carries its display name', () => {
    const expected: Record<string, string | undefined> = {
      Button: 'Button',
      Input: 'Input',
      Textarea: 'Textarea',
      Label: 'Label',
      Badge: undefined,
      Card: 'Card',
      CardHeader: 'CardHeader',
      CardTitle: 'CardTitle',
      CardDescription: 'CardDescription',
      CardContent: 'CardContent',
      CardFooter: 'CardFooter',
      Alert: 'Alert',
      AlertTitle: 'AlertTitle',
      AlertDescription: 'AlertDescription',
      Table: 'Table',
      TableHeader: 'TableHeader',
      TableBody: 'TableBody',
      TableFooter: 'TableFooter',
      TableRow: 'TableRow',
      TableHead: 'TableHead',
      TableCell: 'TableCell',
      TableCaption: 'TableCaption',
      DialogOverlay: 'DialogOverlay',
      DialogContent: 'DialogContent',
      DialogHeader: 'DialogHeader',
      DialogFooter: 'DialogFooter',
      DialogTitle: 'DialogTitle',
      DialogDescription: 'DialogDescription',
      PopoverContent: 'PopoverContent',
      DropdownMenuContent: 'DropdownMenuContent',
      DropdownMenuItem: 'DropdownMenuItem',
      DropdownMenuCheckboxItem: 'DropdownMenuCheckboxItem',
      DropdownMenuRadioItem: 'DropdownMenuRadioItem',
      DropdownMenuLabel: 'DropdownMenuLabel',
      DropdownMenuSeparator: 'DropdownMenuSeparator',
      DropdownMenuSubTrigger: 'DropdownMenuSubTrigger',
      DropdownMenuSubContent: 'DropdownMenuSubContent',
      SelectTrigger: 'SelectTrigger',
      SelectContent: 'SelectContent',
      SelectItem: 'SelectItem',
      SelectLabel: 'SelectLabel',
      SelectSeparator: 'SelectSeparator',
      SelectScrollUpButton: 'SelectScrollUpButton',
      SelectScrollDownButton: 'SelectScrollDownButton',
      RadioGroup: 'RadioGroup',
      RadioGroupItem: 'RadioGroupItem',
      Checkbox: 'Checkbox',
      TabsList: 'TabsList',
      TabsTrigger: 'TabsTrigger',
      TabsContent: 'TabsContent',
      ToggleGroup: 'ToggleGroup',
      ToggleGroupItem: 'ToggleGroupItem',
    };
    const actual = Object.fromEntries(
      Object.keys(expected).map((name) => [
        name,
        (kit as unknown as Record<string, { displayName?: string }>)[name].displayName,
      ]),
    );
    expect(actual).toEqual(expected);
  });

  it('forwards refs to the rendered element', () => {
    const button = React.createRef<HTMLButtonElement>();
    const input = React.createRef<HTMLInputElement>();
    const table = React.createRef<HTMLTableElement>();
    render(
      <>
        <Button ref={button}>b</Button>
        <Input ref={input} />
        <kit.Table ref={table} className="min-w-[900px]" />
      </>,
    );
    expect(button.current).toBeInstanceOf(HTMLButtonElement);
    expect(input.current).toBeInstanceOf(HTMLInputElement);
    expect(table.current).toBeInstanceOf(HTMLTableElement);
    expect(table.current!.className).toContain('min-w-[900px]');
    expect(table.current!.parentElement!.className).toBe('relative w-full overflow-auto');
  });
});
