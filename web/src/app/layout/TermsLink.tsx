import { forwardRef, type AnchorHTMLAttributes } from 'react';
import { termsUrl } from '../../account/termsUrl';
import { CommandClient } from '../../api';
import { joinClasses } from '../../ui/joinClasses';
import { showErrorToast } from '../errors';

export function openTermsPage(): void {
  CommandClient.openExternalUrl(termsUrl).catch((error: unknown) =>
    showErrorToast(error, "Couldn't open Terms & Conditions"),
  );
}

type Props = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href' | 'children'>;

/** A link to the terms page that opens in the default browser, never in the window. */
export const TermsLink = forwardRef<HTMLAnchorElement, Props>(({ onClick, ...props }, ref) => (
  <a
    {...props}
    ref={ref}
    href={termsUrl}
    onClick={(event) => {
      onClick?.(event);
      event.preventDefault();
      openTermsPage();
    }}
  >
    Terms &amp; Conditions
  </a>
));
TermsLink.displayName = 'TermsLink';

const OWNER_NOTICE = '© Velquor';

/** The terms link, a faint dot and the owner's notice, as the footer and About show them. */
export function TermsNotice({
  className,
  linkClassName,
}: {
  className?: string;
  linkClassName?: string;
}) {
  return (
    <div className={joinClasses('flex items-center gap-1.5', className)}>
      <TermsLink className={joinClasses('hover:underline', linkClassName)} />
      <span className="opacity-50">·</span>
      <span>{OWNER_NOTICE}</span>
    </div>
  );
}
