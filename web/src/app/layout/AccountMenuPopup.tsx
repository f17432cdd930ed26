import type { ReactElement } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../ui/dropdown-menu';
import type { AccountMenuProps } from './AccountMenu';
import { TermsLink } from './TermsLink';

/** The account menu, mounted open by the press that first asked for it. */
export default function AccountMenuPopup({
  trigger,
  name,
  email,
  signedIn,
  onAbout,
  onSignIn,
  onSignOut,
}: AccountMenuProps & { trigger: ReactElement; name: string }) {
  return (
    <DropdownMenu defaultOpen>
      <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-56">
        <DropdownMenuLabel>
          <div className="truncate">{name}</div>
          <div className="min-h-4 truncate text-xs font-normal text-muted-foreground">
            {email ?? ''}
          </div>
        </DropdownMenuLabel>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onAbout}>About</DropdownMenuItem>
        <DropdownMenuItem asChild>
          <TermsLink />
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        {signedIn ? (
          <>
            <DropdownMenuItem onSelect={onSignIn}>Switch account</DropdownMenuItem>
            <DropdownMenuItem
              onSelect={onSignOut}
              className="text-destructive focus:text-destructive"
            >
              Sign out
            </DropdownMenuItem>
          </>
        ) : (
          <DropdownMenuItem onSelect={onSignIn}>Sign in</DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
