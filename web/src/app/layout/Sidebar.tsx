import { Database, FileText, History, Server, type LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { joinClasses } from '../../ui/joinClasses';

export const NAV_ITEMS: readonly { label: string; to: string; icon: LucideIcon }[] = [
  { label: 'Dravin', to: '/dravin', icon: Database },
  { label: 'Drafts', to: '/drafts', icon: FileText },
  { label: 'Servers', to: '/servers', icon: Server },
  { label: 'History', to: '/history', icon: History },
];

const WIDE = 1024;
const isWide = () => window.innerWidth >= WIDE;

/** Open on wide windows; the user's choice holds until the width crosses 1024 pixels. */
export function useSidebarOpen(): [boolean, () => void] {
  const [open, setOpen] = useState(isWide);
  useEffect(() => {
    let wide = isWide();
    const onResize = () => {
      if (isWide() === wide) return;
      wide = !wide;
      setOpen(wide);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return [open, () => setOpen((was) => !was)];
}

export interface DraftListItem {
  deleted_at?: unknown;
}

export const activeDraftCount = (drafts: readonly DraftListItem[]) =>
  drafts.filter((draft) => draft.deleted_at == null).length;

export function Sidebar({ drafts }: { drafts: readonly DraftListItem[] }) {
  const { pathname } = useLocation();
  const draftCount = activeDraftCount(drafts);
  return (
    <aside className="w-64 shrink-0 overflow-y-auto border-r border-sidebar-border bg-sidebar p-3 text-sidebar-foreground">
      <div className="px-2 pb-2 text-[11px] font-bold uppercase tracking-widest text-sidebar-foreground/60">
        API Dravin
      </div>
      <nav className="flex flex-col gap-0.5">
        {NAV_ITEMS.map(({ label, to, icon: Icon }) => {
          const active = pathname === to;
          return (
            <Link
              key={to}
              to={to}
              aria-current={active ? 'page' : undefined}
              className={joinClasses(
                'flex items-center gap-2 rounded-md px-2 py-1.5 text-sm transition-colors hover:bg-sidebar-accent hover:text-sidebar-accent-foreground',
                active && 'bg-sidebar-accent font-medium text-sidebar-accent-foreground',
              )}
            >
              <Icon className="h-4 w-4 shrink-0" />
              <span>{label}</span>
              {label === 'Drafts' && draftCount > 0 && (
                <span className="ml-auto min-w-5 rounded-full bg-sidebar-accent px-1.5 text-center text-[11px] leading-5 text-sidebar-accent-foreground">
                  {draftCount}
                </span>
              )}
            </Link>
          );
        })}
      </nav>
    </aside>
  );
}
