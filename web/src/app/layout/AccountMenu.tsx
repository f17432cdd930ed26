import { Button } from '../../ui/button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../ui/dropdown-menu';
import { TermsLink } from './TermsLink';

/** Badge letter and display name for an account address (or none). */
export function accountLabel(email: string | null): { initial: string; name: string } {
  if (!email) return { initial: 'D', name: 'Desktop User' };
  const local = email.split('@', 1)[0];
  return { initial: Array.from(email)[0].toUpperCase(), name: local || 'Desktop User' };
}

export function AccountMenu({
  email,
  signedIn,
  onAbout,
  onSignIn,
  onSignOut,
}: {
  email: string | null;
  signedIn: boolean;
  onAbout: () => void;
  onSignIn: () => void;
  onSignOut: () => void;
}) {
  const { initial, name } = accountLabel(email);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm" aria-label="Account menu" className="px-1.5">
          <span className="flex h-7 w-7 items-center justify-center rounded-full bg-sidebar-accent text-xs font-semibold text-sidebar-accent-foreground">
            {initial}
          </span>
        </Button>
      </DropdownMenuTrigger>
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
