import { lazy, Suspense, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { Button } from '../../ui/button';

// The menu's code (and its positioning library) loads when the badge is first pointed at,
// focused or pressed; until then the badge stands alone.
const loadPopup = () => import('./AccountMenuPopup');
const AccountMenuPopup = lazy(loadPopup);

const OPENING_KEYS = ['Enter', ' ', 'ArrowDown'];

/** Badge letter and display name for an account address (or none). */
export function accountLabel(email: string | null): { initial: string; name: string } {
  if (!email) return { initial: 'D', name: 'Desktop User' };
  const local = email.split('@', 1)[0];
  return { initial: Array.from(email)[0].toUpperCase(), name: local || 'Desktop User' };
}

export interface AccountMenuProps {
  email: string | null;
  signedIn: boolean;
  onAbout: () => void;
  onSignIn: () => void;
  onSignOut: () => void;
}

export function AccountMenu(props: AccountMenuProps) {
  const [wanted, setWanted] = useState(false);
  const { initial, name } = accountLabel(props.email);
  // Once wanted, the badge is the menu's trigger, which sets its own state attributes.
  const badge = (
    <Button
      variant="ghost"
      size="sm"
      aria-label="Account menu"
      className="px-1.5"
      {...(!wanted && {
        'aria-haspopup': 'menu' as const,
        'aria-expanded': false,
        onPointerEnter: () => void loadPopup(),
        onFocus: () => void loadPopup(),
        onPointerDown: (event: PointerEvent) => {
          if (event.button === 0 && !event.ctrlKey) setWanted(true);
        },
        onKeyDown: (event: KeyboardEvent) => {
          if (!OPENING_KEYS.includes(event.key)) return;
          event.preventDefault();
          setWanted(true);
        },
      })}
    >
      <span className="flex h-7 w-7 items-center justify-center rounded-full bg-sidebar-accent text-xs font-semibold text-sidebar-accent-foreground">
        {initial}
      </span>
    </Button>
  );
  if (!wanted) return badge;
  return (
    <Suspense fallback={badge}>
      <AccountMenuPopup {...props} name={name} trigger={badge} />
    </Suspense>
  );
}
