import { joinClasses } from '../ui';
import { useLaunchPreference } from './launchPreference';

export function LaunchPreferenceSwitch() {
  const [mode, setMode] = useLaunchPreference();
  const on = mode === 'ide';
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      title="When on, the app opens directly into your last draft instead of the list"
      onClick={() => setMode(on ? 'dashboard' : 'ide')}
      className="flex items-center gap-2 rounded-full border px-3 py-1 text-xs"
    >
      <span
        className={joinClasses(
          'relative h-4 w-7 rounded-full transition-colors',
          on ? 'bg-primary' : 'bg-muted',
        )}
      >
        <span
          className={joinClasses(
            'absolute top-0.5 h-3 w-3 rounded-full bg-background transition-all',
            on ? 'left-3.5' : 'left-0.5',
          )}
        />
      </span>
      Always resume my last draft on open
    </button>
  );
}
